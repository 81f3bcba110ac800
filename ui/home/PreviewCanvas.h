// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview canvas, between the toolbar strip and the scenes strip. It
// shows what the controller and its models publish, bottom to top:
//
// 1. the backdrop, qd_black with corners of radius 10;
// 2. the first background that applies, as the backgrounds model has it:
//    the video (a child that paints its videoFrame fitted and centred)
//    while playVideo holds; else
//    the web page (one web layer per page address, made when playWebbrowser
//    or the address changes, never per update) while playWebbrowser holds;
//    else the still backgroundFrame, filling the canvas from the top,
//    scaled only when the picture or the canvas size changes; else nothing;
// 3. to 5. one transparent overlay child, above the video and the web page:
//    the camera picture in its box, the brand and the count-down
//    (CanvasOverlay);
// then the camera box's input (CameraPreviewBox), the quick-setting chips
// and the source pickers, which follow the scenes model's flags.
//
// A click that no child takes clears the home view's `select`; entering and
// leaving the canvas writes the controller's showTipItems; every new size
// (and the first showing) goes to the controller's resizePreview.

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

    // The camera box in canvas coordinates, from the controller's box size
    // and offset (the box is centred, then moved by the offset).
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
    bool pressed_ = false;
};

}  // namespace velorin::ui
