// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model of the floating camera window: it receives the camera and
// background pictures the home controller hands out while it is registered
// in the shared scene data, publishes them for the window's view, adopts its
// window when that window becomes the focus window, and shows or hides the
// window's close button.
//
// - Adoption: any window whose title is exactly "dragcamview" that takes the
//   focus is kept as dragCamWindow and styled (frameless, translucent, close
//   button hidden); styling a window that already looks so changes nothing.
// - present(): isPresent true and this model as both delegates; the size of
//   the frame that goes out is taken then and at each change.
// - dismiss() and the model's end: each delegate, and isPresent, cleared only
//   while it is still this model, so a late dismissal never cuts a newer
//   window off.
// - windowWillClose() (the window's close): isPresent false; the delegates
//   stay until dismiss().
//
// Made and owned through a shared_ptr (the shared scene data holds it
// weakly); everything runs on the GUI thread.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "home/CameraBox.h"
#include "home/Published.h"
#include "home/ShareScenesData.h"
#include "platform/imaging/Image.h"

class QWindow;

namespace velorin::ui {

class DragCameraViewModel : public QObject,
                            public CameraFrameOutputDelegate,
                            public BackgroundFrameOutputDelegate,
                            public std::enable_shared_from_this<DragCameraViewModel> {
    Q_OBJECT

public:
    static constexpr const char* kWindowTitle = "dragcamview";

    static std::shared_ptr<DragCameraViewModel> create();
    ~DragCameraViewModel() override;

    VELORIN_PUBLISHED(imaging::ImageRef, cameraFrame, setCameraFrame);
    VELORIN_PUBLISHED(imaging::ImageRef, backgroundFrame, setBackgroundFrame);
    // The size of the frame that goes out: the window shows the pictures in its shape.
    VELORIN_PUBLISHED(Size, frameSize, setFrameSize) = Size{1280, 720};

public:
    // The adopted window, none before.
    QWidget* dragCamWindow() const { return window_; }
    // The button the view shows as the window's close button.
    void setCloseButton(QWidget* button) { closeButton_ = button; }

    // A window took the focus.
    void windowBecameKey(QWindow* window);
    // Later, on the GUI thread: hides or shows the close button, once a
    // window is adopted; nothing before.
    void setCloseButtonHidden(bool hidden);
    void present();
    void dismiss();
    void windowWillClose();

    void frameOutputWithFrame(const imaging::ImageRef& frame) override { setCameraFrame(frame); }
    void backgroundFrameOutputWithFrame(const imaging::ImageRef& frame) override { setBackgroundFrame(frame); }
    void frameSizeOutput(int width, int height) override;

Q_SIGNALS:
    void cameraFrameChanged();
    void backgroundFrameChanged();
    void frameSizeChanged();
    void dragCamWindowChanged();

private:
    DragCameraViewModel();
    void style();

    QPointer<QWidget> window_;
    QPointer<QWidget> closeButton_;
};

}  // namespace velorin::ui
