// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview canvas, between the toolbar strip and the scenes strip. Its
// picture box has the shape of the frame that goes out (the controller's
// frameSize), as large as the canvas allows and centred in it, in whole
// points: the person sees all the call sees, never a part cut off by the
// window's shape. The box is the preview the controller lays the camera box
// and the brand out in. Bottom to top:
//
// 1. the canvas in the column's colour (qd_black_1), and over the picture
//    box the backdrop, qd_black with corners of radius 10;
// 2. the first background that applies, as the backgrounds model has it,
//    filling the picture box as it fills the frame (centred across, from
//    the top): the video (a child over the box that paints its videoFrame)
//    while playVideo holds; else
//    the web page (one web layer per page address over the box, made when
//    playWebbrowser or the address changes, never per update) while
//    playWebbrowser holds;
//    else the still backgroundFrame, scaled only when the picture or the
//    box changes; else nothing;
// 3. to 5. one transparent overlay child, above the video and the web page:
//    the camera picture in its box, the brand and the count-down
//    (CanvasOverlay);
// then the camera box's input (CameraPreviewBox), the quick-setting chips
// and the source pickers, which follow the scenes model's flags.
//
// A click that no child takes clears the home view's `select`; entering and
// leaving the canvas writes the controller's showTipItems; every new size of
// the picture box (the canvas resized, the frame of another shape, the first
// showing) goes to the controller's resizePreview.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "platform/imaging/Image.h"

namespace velorin::ui {

class CameraPreviewBox;
class CanvasOverlay;
class HomeView;
class TipColumn;
class VideoLayer;

class PreviewCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 10;

    PreviewCanvas(HomeView& home, QWidget* parent = nullptr);
    ~PreviewCanvas() override;

    HomeView& home() const { return home_; }

    // The picture box in canvas coordinates: the frame's shape fitted into
    // the canvas, centred, in whole points.
    QRectF pictureBox() const { return pictureBox_; }
    // The camera box in canvas coordinates, from the controller's box size
    // and offset (the box is centred in the picture box, then moved by the
    // offset).
    QRectF cameraBoxRect() const;

    VideoLayer* videoLayer() const { return videoLayer_; }
    // The web page layer while one is shown, else null.
    QWidget* webLayer() const { return webLayer_; }
    CanvasOverlay* overlay() const { return overlay_; }
    CameraPreviewBox* cameraBox() const { return cameraBox_; }
    TipColumn* tipColumn() const { return tipColumn_; }
    QWidget* connectView() const { return connectView_; }
    QWidget* selectLocalCamView() const { return selectLocalCamView_; }
    QWidget* selectPhoneCamView() const { return selectPhoneCamView_; }

    // The still background as last scaled for the canvas (tests).
    const QImage& scaledBackground() const { return scaledBackground_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Chooses the background layer from the controller's flags.
    void refreshBackground();
    void backgroundPictureChanged();
    void placeChildren();
    void showPickers();
    void reportSize();

    HomeView& home_;
    VideoLayer* videoLayer_ = nullptr;
    QPointer<QWidget> webLayer_;
    QString webUrl_;
    CanvasOverlay* overlay_ = nullptr;
    CameraPreviewBox* cameraBox_ = nullptr;
    TipColumn* tipColumn_ = nullptr;
    QWidget* connectView_ = nullptr;
    QWidget* selectLocalCamView_ = nullptr;
    QWidget* selectPhoneCamView_ = nullptr;

    // The still background, kept with what it was scaled from.
    QImage scaledBackground_;
    imaging::ImageRef scaledFrom_;
    QRectF pictureBox_;
    bool pressed_ = false;
};

}  // namespace velorin::ui
