// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureDeviceMonitor.h"

#include <libudev.h>
#include <sys/epoll.h>

#include "platform/avfoundation/V4L2DeviceScan.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

// Turns udev events for camera nodes into calls of the handler. start() records the cameras
// already present, opens the udev monitor and watches its descriptor; receive() then passes each
// event to handleEvent(), which updates known_ under mutex_ and calls the handler. known_ is
// needed because a node that is gone can no longer be scanned for its description.
struct CaptureDeviceMonitor::Udev {
    udev* context = udev_new();
    udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
    ~Udev() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

CaptureDeviceMonitor::CaptureDeviceMonitor(Handler handler) : handler_(std::move(handler)) {}

CaptureDeviceMonitor::~CaptureDeviceMonitor() { stop(); }

bool CaptureDeviceMonitor::start() {
    if (watch_.active()) return true;
    {
        std::lock_guard lock(mutex_);
        // Cameras already plugged in are recorded without a notice, so that their removal can be
        // reported later.
        for (auto& camera : scanV4L2Cameras())
            known_[camera.location] = std::make_shared<CaptureDevice>(camera);
    }
    auto udev = std::make_unique<Udev>();
    if (!udev->monitor || udev_monitor_filter_add_match_subsystem_devtype(udev->monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(udev->monitor) < 0) {
        log::error("camera hot-plug notices are not available");
        return false;
    }
    // Set before the watch begins, since receive() reads udev_ and may run on another thread at
    // once.
    udev_ = std::move(udev);
    watch_ = ipc::FdWatcher::shared().watch(udev_monitor_get_fd(udev_->monitor), EPOLLIN, dispatch::Queue::global(),
                                            [this](uint32_t) { receive(); });
    if (!watch_.active()) udev_.reset();
    return watch_.active();
}

void CaptureDeviceMonitor::stop() {
    // The watch ends first, because receive() uses the monitor that the next line frees.
    watch_.end();
    udev_.reset();
}

void CaptureDeviceMonitor::handleEvent(const std::string& action, const std::string& nodePath) {
    CaptureDeviceRef device;
    Change change;
    {
        std::lock_guard lock(mutex_);
        if (action == "add") {
            for (auto& camera : scanV4L2Cameras())
                if (camera.location == nodePath) device = std::make_shared<CaptureDevice>(camera);
            if (!device) return;  // not a camera (a metadata node, our own loopback node)
            known_[nodePath] = device;
            change = Change::connected;
        } else if (action == "remove") {
            // Nodes that were never recorded as cameras leave without a notice, just as they came.
            auto it = known_.find(nodePath);
            if (it == known_.end()) return;
            device = it->second;
            known_.erase(it);
            change = Change::disconnected;
        } else {
            return;
        }
    }
    // Called with the mutex released, so the handler may call handleEvent() itself without
    // deadlock.
    if (handler_) handler_(change, device);
}

void CaptureDeviceMonitor::receive() {
    // One wake-up may stand for several events, so the loop reads until none is left.
    while (udev_device* device = udev_monitor_receive_device(udev_->monitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        // Either string may be null, which std::string cannot be built from. Both belong to the
        // udev device, so they are used before it is released.
        if (action && node) handleEvent(action, node);
        udev_device_unref(device);
    }
}

}  // namespace velorin::avfoundation
