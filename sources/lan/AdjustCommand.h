// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone command carried by the adjust notification: the phone's device
// id and the type-600 JSON object {"AdjustCategory", "AdjustAction",
// "AdjustLabel"}, each a 32-bit signed integer.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/notify/NotificationCenter.h"

namespace velorin {

struct AdjustCommand {
    std::string deviceId;
    nlohmann::json body;

    // Nothing when the notification does not carry a device with an id and
    // its metadata.
    static std::optional<AdjustCommand> from(const notify::Notification& notification);
};

}  // namespace velorin
