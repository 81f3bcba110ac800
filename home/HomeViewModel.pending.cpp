// SPDX-License-Identifier: GPL-3.0-or-later
// Operations whose work belongs to components that join the controller
// separately (phone links over USB, phone events, window and video
// backgrounds, the brand overlay, the tool lists). Until a component takes
// one over, its step does nothing here, so the start sequence and the scene
// switch already call it in its place.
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

// The resolution, AI-quality and tip lists of the first show.
void HomeViewModel::setupToolLists() {}

// Engine events.
void HomeViewModel::adjustChangedWithAdd(bool, const std::shared_ptr<IAdjust>&) {}
void HomeViewModel::metadataChangedWithAdjust(const std::shared_ptr<IAdjust>&) {}
void HomeViewModel::fromRemoteeventWithChannel(const ChannelRef&, uint64_t, const std::any&) {}
void HomeViewModel::raiseEventFromRemoteEndpoint(const ChannelRef&, uint64_t, const std::any&) {}

// Window, display, web-page and video-file backgrounds.
void HomeViewModel::stopVideoBackground() {}
void HomeViewModel::startScreenCapture(const AppScreenItemRef&) {}
void HomeViewModel::stopScreenCapture() {}
void HomeViewModel::setWebBackground(const BackgroundItemRef&) {}
void HomeViewModel::restartVideo() {}

// The brand overlay.
void HomeViewModel::applyBrand() {}

}  // namespace velorin
