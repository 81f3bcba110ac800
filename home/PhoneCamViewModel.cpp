// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/PhoneCamViewModel.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "sources/lan/DeviceManager.h"

namespace velorin {

void PhoneCamViewModel::handleDeviceMsg(DeviceMsgType kind, const DeviceRef& device) {
    // The registry's socket thread does not reach the list: its owner hops
    // to the main queue first.
    if (!device || !dispatch::isMainThread()) return;
    auto sameAddress = [&](const PhoneCameraItem& item) { return item.monikerString == device->ip; };
    if (kind == DeviceMsgType::add_device) {
        if (std::none_of(items_.begin(), items_.end(), sameAddress))
            items_.push_back({device->deviceName, device->ip, device->connectWay});
        noPhone_ = items_.empty();
    } else if (kind == DeviceMsgType::remove_device) {
        std::erase_if(items_, sameAddress);
    }
}

void PhoneCamViewModel::refresh(DeviceManager& manager) {
    items_.clear();
    auto token = manager.subscribe([this](DeviceMsgType kind, const DeviceRef& device) { handleDeviceMsg(kind, device); });
    manager.replayDevices();
    manager.unsubscribe(token);
    noPhone_ = items_.empty();
}

}  // namespace velorin
