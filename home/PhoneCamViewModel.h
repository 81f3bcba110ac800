// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone picker's list, kept from the device registry's messages.
#include <vector>

#include "core/Device.h"
#include "home/PhoneCameraItem.h"

namespace velorin {

class DeviceManager;

class PhoneCamViewModel {
public:
    // add_device lists a phone once per address, remove_device takes it off;
    // every other kind is ignored. Main thread.
    void handleDeviceMsg(DeviceMsgType kind, const DeviceRef& device);
    // Empties the list and asks the registry to report every phone again.
    void refresh(DeviceManager& manager);

    const std::vector<PhoneCameraItem>& items() const { return items_; }
    bool noPhone() const { return noPhone_; }

private:
    std::vector<PhoneCameraItem> items_;
    bool noPhone_ = true;
};

}  // namespace velorin
