// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/PhoneListSlot.h"

#include "home/PhoneCamViewModel.h"
#include "home/Published.h"

namespace velorin {

// Keeps at most one phone list subscribed to the device registry, through a callback that shares
// ownership of the list.
PhoneListSlot& PhoneListSlot::shared() {
    static auto* slot = new PhoneListSlot;  // lives for the whole process
    return *slot;
}

void PhoneListSlot::setRegistry(Registry registry) {
    home::checkMainThread("phone list registry");
    // Must come before the registry is dropped: the token can only be given back to the registry
    // that issued it.
    clear();
    makeRegistry_ = std::move(registry);
    registry_.reset();
}

std::shared_ptr<DeviceManager> PhoneListSlot::registry() {
    if (!registry_) registry_ = makeRegistry_ ? makeRegistry_() : DeviceManager::shared();
    return registry_;
}

void PhoneListSlot::install(std::shared_ptr<PhoneCamViewModel> list) {
    home::checkMainThread("phone list");
    // Installing the same list again keeps its subscription, so no message is missed between two
    // subscriptions.
    if (list && list == list_) return;
    clear();
    if (!list) return;
    auto manager = registry();
    // The old list is already gone here, so without a registry the slot stays empty.
    if (!manager) return;
    list_ = list;
    token_ = manager->subscribe([list](DeviceMsgType kind, const DeviceRef& device) {
        list->handleDeviceMsg(kind, device);
    });
}

void PhoneListSlot::clear() {
    if (token_ && registry_) registry_->unsubscribe(*token_);
    token_.reset();
    list_.reset();
}

}  // namespace velorin
