// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/AdjustCommand.h"

#include "engine/adjust/AdjustMetadataWithDevice.h"

namespace velorin {

// Unpacks the notification's object step by step and builds the command only when each part is
// there. The pointer form of any_cast yields null for another payload type instead of throwing, so
// a foreign notification ends as nothing.
std::optional<AdjustCommand> AdjustCommand::from(const notify::Notification& notification) {
    auto object = std::any_cast<AdjustMetadataWithDeviceRef>(&notification.object);
    if (!object || !*object || !(*object)->device || !(*object)->metaData) return std::nullopt;
    const auto& device = *(*object)->device;
    // Records DeviceManager builds from LAN datagrams carry no id and stop here.
    if (!device.deviceId) return std::nullopt;
    const auto& meta = *(*object)->metaData;
    return AdjustCommand{*device.deviceId,
                         {
                             {"AdjustCategory", static_cast<int32_t>(rawValue(meta.adjustCategory()))},
                             {"AdjustAction", static_cast<int32_t>(rawValue(meta.adjustAction()))},
                             {"AdjustLabel", static_cast<int32_t>(meta.integerLabel())},
                         }};
}

}  // namespace velorin
