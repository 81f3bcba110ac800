// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device registry as the adjust chain sees it: settings for a phone go
// out through the phone registry as adjust messages (kind 3), which post them
// for the phone links. The shared registry installs one of these for itself
// when it is made.

#include <memory>

#include "engine/adjust/DeviceRegistry.h"
#include "sources/lan/DeviceManager.h"

namespace velorin {

class DeviceManagerRegistry final : public DeviceRegistry {
public:
    explicit DeviceManagerRegistry(std::weak_ptr<DeviceManager> manager) : manager_(std::move(manager)) {}

    // Nothing happens once the registry is gone.
    void sendAdjustMetadata(const std::string& deviceIdentifer, const AdjustMetadataRef& metadata) override;

    // Makes `manager` the registry of the adjust chain.
    static void install(const std::shared_ptr<DeviceManager>& manager);

private:
    std::weak_ptr<DeviceManager> manager_;
};

}  // namespace velorin
