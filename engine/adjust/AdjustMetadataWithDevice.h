// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera command addressed to one phone: the object of the notification
// "com.quadrell.velorin.commonadjust", which the phone links turn into a
// command on their link.

#include <memory>

#include "core/Device.h"
#include "engine/adjust/AdjustMetadata.h"

namespace velorin {

class AdjustMetadataWithDevice {
public:
    // Made only with both values.
    AdjustMetadataWithDevice(DeviceRef device, AdjustMetadataRef metaData)
        : device(std::move(device)), metaData(std::move(metaData)) {}

    const DeviceRef device;
    const AdjustMetadataRef metaData;
};

using AdjustMetadataWithDeviceRef = std::shared_ptr<AdjustMetadataWithDevice>;

}  // namespace velorin
