// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floating camera window's view, 320 x 180 at first, on the window's
// clear background. Its picture box has the shape of the frame that goes
// out (the model's frameSize), as large as the window allows and centred,
// so the window shows all the call sees; the rest of the window stays
// clear. In the box: the background picture filling it (never mirrored)
// under the camera picture (mirrored, filling when wider than high, fitted
// at the top otherwise), both with corners of radius 10. A press and drag
// moves the window, while the left button is held: the move ends with its
// release, a move that comes without it, or the window's loss of the
// pointer or of the screen. The close button (top left) shows only while
// the pointer is over the view; a click where it sits closes the window
// also while it is still hidden. Coming on screen registers the model
// for the controller's pictures; going away withdraws it; the window's close
// tells the model first.
//
// Both pictures are the controller's own memory (qtImage, no copy); the
// background is scaled again only when the picture or the size changes.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "ui/home/models/DragCameraViewModel.h"

namespace velorin::ui {

class QDButton;

class DragCamView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kInitialSize{320, 180};
    static constexpr qreal kRadius = 10;

    explicit DragCamView(std::shared_ptr<DragCameraViewModel> model = DragCameraViewModel::create(),
                         QString label = {}, QWidget* parent = nullptr);
    ~DragCamView() override;

    const std::shared_ptr<DragCameraViewModel>& dragcamVM() const { return model_; }
    QDButton* closeButton() const { return close_; }
    // The camera picture as last painted; paints so far.
    const QImage& paintedCamera() const { return camera_; }
    // Whether a press is moving the window now.
    bool dragging() const { return dragging_; }
    // Where the pictures are drawn.
    QRectF pictureBox() const;
    int paints() const { return paints_; }

    QSize sizeHint() const override { return kInitialSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The close button sits in the picture box's top left corner.
    void placeCloseButton();

    std::shared_ptr<DragCameraViewModel> model_;
    QDButton* close_ = nullptr;
    QPointer<QWidget> watchedWindow_;
    QImage camera_;
    bool cameraStale_ = true;
    QImage background_;  // scaled to the view
    imaging::ImageRef backgroundFrom_;
    int paints_ = 0;
    // The move of the window by a press: the pointer's place in the window.
    bool dragging_ = false;
    QPoint grabbedAt_;
    // A press where the hidden close button sits.
    bool pressOnClose_ = false;
};

}  // namespace velorin::ui
