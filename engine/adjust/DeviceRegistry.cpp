// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/DeviceRegistry.h"

#include <mutex>

namespace velorin {

namespace {
// Holds the process-wide registry pointer in function-local statics, built on first use, behind
// one mutex.
std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<DeviceRegistry>& slot() {
    static std::shared_ptr<DeviceRegistry> registry;
    return registry;
}
}  // namespace

std::shared_ptr<DeviceRegistry> DeviceRegistry::shared() {
    std::lock_guard lock(slotMutex());
    return slot();
}

void DeviceRegistry::setShared(std::shared_ptr<DeviceRegistry> registry) {
    std::lock_guard lock(slotMutex());
    // The old registry moves into the parameter, which outlives the guard, so its release happens
    // after unlocking.
    slot().swap(registry);
}

}  // namespace velorin
