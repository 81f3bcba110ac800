// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the adjust chain needs of the phone registry: sending a setting to one
// phone. The registry installs itself in the process-wide slot when it is
// made; without one, settings for phones go nowhere.

#include <memory>
#include <string>

#include "engine/adjust/AdjustMetadata.h"

namespace velorin {

class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;

    // Sends `metadata` as an adjust message (kind 3) to the phone whose link
    // identifier is `deviceIdentifer` (its address on Wi-Fi): the device record
    // has that text as address and id, an empty name, connect way none, update
    // time 0 and allow true. Runs on the caller's thread, often a frame's
    // stage on the chain's worker: it must not wait for the main thread.
    virtual void sendAdjustMetadata(const std::string& deviceIdentifer, const AdjustMetadataRef& metadata) = 0;

    static std::shared_ptr<DeviceRegistry> shared();
    static void setShared(std::shared_ptr<DeviceRegistry> registry);
};

}  // namespace velorin
