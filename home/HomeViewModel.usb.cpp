// SPDX-License-Identifier: GPL-3.0-or-later
// Phones over USB: the iPhone service on the USB multiplexer, the Android
// monitor, and the adb sequence that brings each plugged-in Android phone's
// camera to the data channel of this controller's device registry.
#include "core/NotificationDefines.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "sources/usb/AndroidUsbConnect.h"
#include "sources/usb/KRCommandManager.h"
#include "sources/usb/iOSUsbService.h"

namespace velorin {

void HomeViewModel::observeAndroidUsb() {
    if (androidUsbConnectedObserver_) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    androidUsbConnectedObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        AndroidUsbNotifications::connected, dispatch::Queue::main(), [weak](const notify::Notification& note) {
            auto self = weak.lock();
            if (!self) return;
            const auto* serial = std::any_cast<std::string>(&note.object);
            if (!serial || serial->empty()) {
                log::error("Android USB connection without a serial; ignored");
                return;
            }
            // The sequence runs on the reversal's own queue, never here.
            if (self->androidPortReversal_) self->androidPortReversal_->connectAndroidDevice(*serial);
        });
}

void HomeViewModel::removeAndroidUsbObserver() {
    if (androidUsbConnectedObserver_) {
        notify::NotificationCenter::defaultCenter().removeObserver(androidUsbConnectedObserver_);
        androidUsbConnectedObserver_.reset();
    }
}

void HomeViewModel::startUsbServices() {
    if (usbServicesStarted_) return;
    usbServicesStarted_ = true;
    iOSUsbService::shared()->start();
    AndroidUsbConnect::shared().start();
    // Loopback links are admitted by the registry's own data channel while
    // one of these reversals is active.
    if (!deviceManager_) deviceManager_ = services_.deviceManager();
    androidPortReversal_ = AndroidPortReversal::create(KRCommandManager::shared(),
                                                       deviceManager_->discover()->admission(),
                                                       {.pause = services_.androidUsbPause});
    androidPortReversal_->start();
}

}  // namespace velorin
