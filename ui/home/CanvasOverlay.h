// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview canvas's transparent overlay (layers 3 to 5), above the video
// and the web page:
//
// 3. the processed camera picture in the camera box: mirrored, filling the
//    box when it is wider than high and fitted otherwise, at the top, with
//    corners of radius 10; over it a 4-point qd_brand border along the
//    rounded outline while the pointer is over the unselected box, or, while
//    the box is selected, 4-point qd_brand bars inside all four sides with
//    the picture shrunk to fit between them;
// 4. the brand picture at its own size, moved by the configuration's
//    offsets from the picture box's top-left corner, corners of radius 8, only while a
//    configuration is set with brandOpened and a brandFrame exists (the
//    configuration is the brand model's);
// 5. the count-down text while the snapshot-record model's showDelay holds,
//    bold, 100 high, in the font
//    named "FONT_NAME" (whatever face the system gives for that name).
//
// While the user is away (the controller's leavingFrame is set) the leaving
// picture the camera sends takes the place of layers 3 and 4 and of what
// lies below: all of it, as large as the canvas allows, centred, with
// corners of radius 10, on the column's colour.
//
// Each picture is the controller's own memory (qtImage, no copy). A new
// camera frame repaints the box only, a new brand picture the brand's
// rectangle only. The overlay takes no mouse events: clicks reach the canvas.

#include <QImage>
#include <QMetaObject>
#include <QRectF>
#include <QWidget>

#include <vector>

namespace velorin::ui {

class PreviewCanvas;

class CanvasOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kCameraRadius = 10;
    static constexpr qreal kBrandRadius = 8;
    // The hover border's width and the selection bars' thickness.
    static constexpr qreal kBar = 4;
    static constexpr int kDelayPixels = 100;

    CanvasOverlay(PreviewCanvas& canvas, QWidget* parent);

    // Where the brand picture lies now (empty while none is drawn).
    QRectF brandRect() const;
    // Where the camera picture is drawn: the box, or inside it by the
    // selection bars while the box is selected.
    QRectF cameraPictureRect() const;
    // The pictures as last painted (they keep the controller's pictures alive
    // until the next paint that takes a newer one).
    const QImage& paintedCamera() const { return camera_; }
    const QImage& paintedBrand() const { return brand_; }
    const QImage& paintedLeaving() const { return leaving_; }
    // Paint events so far (tests and benchmarks).
    int paints() const { return paints_; }

    static QFont delayFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void cameraFrameChanged();
    void boxChanged();
    void brandChanged();
    void leavingChanged();
    void followBrandConfig();
    void paintBox(QPainter& painter);

    PreviewCanvas& canvas_;
    QImage camera_;
    bool cameraStale_ = true;
    QImage brand_;
    bool brandStale_ = true;
    QImage leaving_;
    bool leavingStale_ = true;
    QRectF paintedBox_;
    QRectF paintedBrandRect_;
    std::vector<QMetaObject::Connection> brandConnections_;
    int paints_ = 0;
};

}  // namespace velorin::ui
