// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every select-source notification posted while it lives, as the pickers
// post them.
#include <memory>
#include <vector>

#include "core/Device.h"
#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin::testing {

struct SelectSourceCatcher {
    std::vector<std::shared_ptr<SelectSource>> posted;
    notify::Token token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::selectSource, nullptr, [this](const notify::Notification& note) {
            if (auto choice = std::any_cast<std::shared_ptr<SelectSource>>(&note.object)) posted.push_back(*choice);
        });
    ~SelectSourceCatcher() { notify::NotificationCenter::defaultCenter().removeObserver(token); }
};

}  // namespace velorin::testing
