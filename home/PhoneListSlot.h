// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one phone list that follows the device registry. The registry hands
// each message to every subscriber, and the home controller keeps its own
// subscription for connection requests; the phone lists share this slot, so
// only the chooser shown last receives add_device and remove_device.
// Installing a list unsubscribes the one before it; the subscription holds
// its list, which so keeps following the registry after its chooser closed.
// Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "sources/lan/DeviceManager.h"

namespace velorin {

class PhoneCamViewModel;

class PhoneListSlot {
public:
    using Registry = std::function<std::shared_ptr<DeviceManager>()>;

    static PhoneListSlot& shared();

    // Where the lists' registry comes from: the shared registry unless set
    // (tests give one on free ports). Lets the installed list go.
    void setRegistry(Registry registry);
    // The registry, made on first use.
    std::shared_ptr<DeviceManager> registry();

    // `list` becomes the installed list.
    void install(std::shared_ptr<PhoneCamViewModel> list);
    const std::shared_ptr<PhoneCamViewModel>& installed() const { return list_; }
    // No list installed any more.
    void clear();

private:
    PhoneListSlot() = default;

    Registry makeRegistry_;
    std::shared_ptr<DeviceManager> registry_;
    std::shared_ptr<PhoneCamViewModel> list_;
    std::optional<DeviceManager::Token> token_;
};

}  // namespace velorin
