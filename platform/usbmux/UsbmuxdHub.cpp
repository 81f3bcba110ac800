// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usbmux/UsbmuxdHub.h"

#include <usbmuxd.h>

#include <cstring>

#include "platform/log/Log.h"

namespace velorin::usbmux {

namespace {
// Turns libusbmuxd's C callback into calls of the two device handlers and opens streams through
// the same library. The hub travels as the callback's user pointer, and event() keeps the set of
// attached USB devices, so repeated notices are dropped. mutex_ guards this state but is released
// while subscribing, unsubscribing or running a handler.
void onEvent(const usbmuxd_event_t* event, void* user) {
    if (!event || !user) return;
    static_cast<UsbmuxdHub*>(user)->event(event->event, event->device.handle, event->device.conn_type);
}
}  // namespace

UsbmuxdHub::UsbmuxdHub() = default;
UsbmuxdHub::~UsbmuxdHub() { stop(); }

bool UsbmuxdHub::start(DeviceHandler attached, DeviceHandler detached) {
    {
        std::lock_guard lock(mutex_);
        // subscribing_ covers the time when the lock is released below, so a second call cannot
        // subscribe twice.
        if (subscription_ || subscribing_) return true;
        subscribing_ = true;
        // Stored before subscribing, because notices may arrive before that call returns.
        attached_ = std::move(attached);
        detached_ = std::move(detached);
    }
    // Not under mutex_: libusbmuxd holds its own lock both here and while its
    // thread calls event(), which takes mutex_.
    usbmuxd_subscription_context_t context = nullptr;
    const int rc = usbmuxd_events_subscribe(&context, onEvent, this);
    std::lock_guard lock(mutex_);
    subscribing_ = false;
    if (rc != 0 || !context) {
        log::error("USB multiplexer notices cannot start: " + std::to_string(rc));
        return false;
    }
    subscription_ = context;
    return true;
}

void UsbmuxdHub::stop() {
    void* subscription;
    {
        std::lock_guard lock(mutex_);
        subscription = subscription_;
        // Taken out under the lock, so a later stop(), such as the destructor's, does not
        // unsubscribe again.
        subscription_ = nullptr;
    }
    // Joins libusbmuxd's thread, which may be waiting for mutex_ in event().
    if (subscription) usbmuxd_events_unsubscribe(static_cast<usbmuxd_subscription_context_t>(subscription));
    std::lock_guard lock(mutex_);
    attached_ = nullptr;
    detached_ = nullptr;
    // Otherwise, after a new start(), devices still in the set would count as already reported.
    usbDevices_.clear();
}

void UsbmuxdHub::event(int type, uint32_t handle, int connectionType) {
    DeviceHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (type == UE_DEVICE_ADD && connectionType == CONNECTION_TYPE_USB) {
            if (!usbDevices_.insert(handle).second) return;
            handler = attached_;
        } else if (type == UE_DEVICE_REMOVE) {
            // The set decides, not the connection type: a device never reported as attached is not
            // reported as detached.
            if (usbDevices_.erase(handle) == 0) return;
            handler = detached_;
        }
    }
    if (handler) handler(handle);
}

int UsbmuxdHub::connect(uint32_t deviceID, uint16_t port, std::string& error) {
    int fd = usbmuxd_connect(deviceID, port);
    if (fd < 0) {
        // usbmuxd_connect returns a negated errno value on failure.
        error = std::strerror(-fd);
        return -1;
    }
    return fd;
}

}  // namespace velorin::usbmux
