// SPDX-License-Identifier: GPL-3.0-or-later
// Operations whose work belongs to components that join the controller
// separately (phone links over USB, window and video backgrounds, the brand
// overlay, the camera-extension output). Until a component takes one over,
// its step does nothing here, so the start sequence, the scene switch and the
// notification handlers already call it in its place.
#include "home/HomeViewModel.h"

namespace velorin {

// Phones over USB: the Android connected observer and the two USB services.
void HomeViewModel::observeAndroidUsb() {}
void HomeViewModel::removeAndroidUsbObserver() {
    if (androidUsbConnectedObserver_) {
        notify::NotificationCenter::defaultCenter().removeObserver(androidUsbConnectedObserver_);
        androidUsbConnectedObserver_.reset();
    }
}
void HomeViewModel::startUsbServices() {
    if (usbServicesStarted_) return;
    usbServicesStarted_ = true;
}

// Capture devices that appear (the camera extension's sink among them).
void HomeViewModel::observeCameraConnected() {
    if (cameraObserverAdded_) return;
    cameraObserverAdded_ = true;
}

// Window, display, web-page and video-file backgrounds.
void HomeViewModel::stopVideoBackground() {}
void HomeViewModel::startScreenCapture(const AppScreenItemRef&) {}
void HomeViewModel::stopScreenCapture() {}
void HomeViewModel::setWebBackground(const BackgroundItemRef&) {}
void HomeViewModel::restartVideo() {}
void HomeViewModel::playVideoBackground(const std::string&) {}

// The camera-extension output's removal request.
void HomeViewModel::deactivateCameraExtension() {}

// The brand overlay.
void HomeViewModel::applyBrand() {}

}  // namespace velorin
