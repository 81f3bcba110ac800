// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureDeviceMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/avfoundation/V4L2DeviceScan.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

CaptureDeviceMonitor::CaptureDeviceMonitor(Handler handler) : handler_(std::move(handler)) {}

CaptureDeviceMonitor::~CaptureDeviceMonitor() { stop(); }

bool CaptureDeviceMonitor::start() {
    if (thread_.joinable()) return true;
    {
        std::lock_guard lock(mutex_);
        for (auto& camera : scanV4L2Cameras())
            known_[camera.location] = std::make_shared<CaptureDevice>(camera);
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void CaptureDeviceMonitor::stop() {
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) log::error("camera monitor cannot be woken");
    thread_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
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
            auto it = known_.find(nodePath);
            if (it == known_.end()) return;
            device = it->second;
            known_.erase(it);
            change = Change::disconnected;
        } else {
            return;
        }
    }
    if (handler_) handler_(change, device);
}

void CaptureDeviceMonitor::run() {
    udev* context = udev_new();
    udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        log::error("camera hot-plug notices are not available");
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
        return;
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {udev_monitor_get_fd(monitor), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        if (!(fds[1].revents & POLLIN)) continue;
        udev_device* device = udev_monitor_receive_device(monitor);
        if (!device) continue;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) handleEvent(action, node);
        udev_device_unref(device);
    }
    udev_monitor_unref(monitor);
    udev_unref(context);
}

}  // namespace velorin::avfoundation
