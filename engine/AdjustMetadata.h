// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record in which every effect setting and camera command travels, and
// the record that addresses a camera command to one phone.

#include <any>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "core/Device.h"

namespace velorin {

class AdjustMetadata {
public:
    bool valueChanged = true;
    int64_t adjustCategory = 0;
    int64_t adjustAction = 0;
    std::any adjustLabel;  // Int (int64_t or int), Float (double or float), String, or a label object

    // The label as an integer the way a phone command carries it: a number
    // truncated toward zero, a Boolean 1 or 0, a text its leading integer,
    // nothing or anything else 0.
    int64_t integerLabel() const {
        const std::any& v = adjustLabel;
        auto fromDouble = [](double d) -> int64_t {
            if (!std::isfinite(d)) return 0;
            if (d >= 9.2e18 || d <= -9.2e18) return 0;
            return static_cast<int64_t>(d);
        };
        if (auto p = std::any_cast<int64_t>(&v)) return *p;
        if (auto p = std::any_cast<int>(&v)) return *p;
        if (auto p = std::any_cast<double>(&v)) return fromDouble(*p);
        if (auto p = std::any_cast<float>(&v)) return fromDouble(*p);
        if (auto p = std::any_cast<bool>(&v)) return *p ? 1 : 0;
        if (auto p = std::any_cast<std::string>(&v)) return std::strtoll(p->c_str(), nullptr, 10);
        return 0;
    }
};

using AdjustMetadataRef = std::shared_ptr<AdjustMetadata>;

// A camera command for one phone: the object of the adjust notification.
class AdjustMetadataWithDevice {
public:
    AdjustMetadataWithDevice(DeviceRef device, AdjustMetadataRef metaData)
        : device(std::move(device)), metaData(std::move(metaData)) {}
    DeviceRef device;
    AdjustMetadataRef metaData;
};

using AdjustMetadataWithDeviceRef = std::shared_ptr<AdjustMetadataWithDevice>;

}  // namespace velorin
