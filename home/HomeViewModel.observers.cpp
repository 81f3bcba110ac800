// SPDX-License-Identifier: GPL-3.0-or-later
// The application notifications the controller observes, registered once per
// controller on the main queue however often the home view is shown.
#include "core/NotificationDefines.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

void HomeViewModel::addObservers() {
    if (observersAdded_) return;
    observersAdded_ = true;
    auto& center = notify::NotificationCenter::defaultCenter();
    std::weak_ptr<HomeViewModel> weak = weak_from_this();

    // The consent window's agree button.
    connectionRequestModel_->observeConsent();

    // A picker's choice: the source goes to the scene that waits for one.
    selectSourceObserver_ =
        center.addObserver(NotificationDefines::selectSource, dispatch::Queue::main(), [weak](const auto& note) {
            auto self = weak.lock();
            if (!self) return;
            auto choice = std::any_cast<std::shared_ptr<SelectSource>>(&note.object);
            if (!choice || !*choice) return;
            self->selectSource(**choice);
        });

    addPanelObservers();
    setupVirtualCameraOutput();
}

}  // namespace velorin
