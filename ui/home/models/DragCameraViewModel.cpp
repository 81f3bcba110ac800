// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/models/DragCameraViewModel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace velorin::ui {

// Makes the model behind the floating camera window, which passes on the frames it receives and
// adopts its window by title when that takes the focus. It has to be owned by a shared_ptr,
// because present() and dismiss() register and withdraw it through weak_from_this(). Adoption and
// the close button's state are applied in later event loop passes.
std::shared_ptr<DragCameraViewModel> DragCameraViewModel::create() {
    return std::shared_ptr<DragCameraViewModel>(new DragCameraViewModel);
}

DragCameraViewModel::DragCameraViewModel() {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &DragCameraViewModel::windowBecameKey);
}

DragCameraViewModel::~DragCameraViewModel() {
    // Still registered: the registration goes with the model, a newer one stays.
    ShareScenesData::shared().withdraw(weak_from_this(), weak_from_this());
}

void DragCameraViewModel::windowBecameKey(QWindow* window) {
    if (!window || window->title() != QLatin1String(kWindowTitle)) return;
    QWidget* widget = nullptr;
    // Finds the widget behind the focused QWindow; a window that belongs to no top-level widget is
    // not adopted.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) widget = top;
    if (!widget) return;
    window_ = widget;
    Q_EMIT dragCamWindowChanged();
    // Put off until the focus change has been delivered, since changing window flags hides the
    // window and may re-create it.
    QTimer::singleShot(0, this, &DragCameraViewModel::style);
}

void DragCameraViewModel::style() {
    QWidget* window = window_;
    if (!window) return;
    // Frameless and translucent from its creation; only a window that is
    // not yet gets its flags changed (which shows it again).
    if (!window->testAttribute(Qt::WA_TranslucentBackground)) window->setAttribute(Qt::WA_TranslucentBackground);
    // Showing the window can bring the focus back and start another adoption; the flag is set by
    // then, so the round ends here.
    if (!(window->windowFlags() & Qt::FramelessWindowHint)) {
        window->setWindowFlag(Qt::FramelessWindowHint);
        window->show();
    }
    if (closeButton_) closeButton_->hide();
}

void DragCameraViewModel::setCloseButtonHidden(bool hidden) {
    // Both pointers are tested when the timer fires, not at the call. With this as context, the
    // call is dropped if the model goes first.
    QTimer::singleShot(0, this, [this, hidden] {
        if (window_ && closeButton_) closeButton_->setVisible(!hidden);
    });
}

void DragCameraViewModel::present() {
    auto& shared = ShareScenesData::shared();
    shared.setIsPresent(true);
    shared.setCameraOutputDelegate(weak_from_this());
    shared.setBackgroundOutputDelegate(weak_from_this());
    const auto [width, height] = shared.frameSize();
    frameSizeOutput(width, height);
}

void DragCameraViewModel::frameSizeOutput(int width, int height) {
    const Size size{double(width), double(height)};
    // A repeated size is not published again: 1280 x 720 reported on a new model changes nothing.
    if (size != frameSize()) setFrameSize(size);
}

void DragCameraViewModel::dismiss() { ShareScenesData::shared().withdraw(weak_from_this(), weak_from_this()); }

void DragCameraViewModel::windowWillClose() { ShareScenesData::shared().setIsPresent(false); }

}  // namespace velorin::ui
