// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/DeviceManagerRegistry.h"

namespace velorin {

void DeviceManagerRegistry::sendAdjustMetadata(const std::string& deviceIdentifer,
                                               const AdjustMetadataRef& metadata) {
    auto manager = manager_.lock();
    if (!manager || !metadata) return;
    // The record a setting travels with: the link identifier as address and
    // id, no name, no connect way, never updated.
    auto device = std::make_shared<Device>("", deviceIdentifer, deviceIdentifer, 0.0, ConnectWay::none, true);
    manager->sendMessage(device, DeviceManager::adjust, metadata);
}

void DeviceManagerRegistry::install(const std::shared_ptr<DeviceManager>& manager) {
    DeviceRegistry::setShared(std::make_shared<DeviceManagerRegistry>(manager));
}

}  // namespace velorin
