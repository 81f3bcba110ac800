// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/UnkeptChanges.h"

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

namespace velorin {

// Keeps the keys whose changes failed to be written and one notice for them together; the newest
// failure's text replaces the notice.
bool UnkeptChanges::note(const std::string& key, const std::optional<std::string>& failure, Write write) {
    if (!failure) {
        // With two keys noted, writing one leaves the notice; writing the other clears it.
        if (keys_.erase(key) == 0 || !keys_.empty()) return false;
        notice_.clear();
        return true;
    }
    if (write == Write::writeBack) return false;
    keys_.insert(key);
    log::error("settings: " + key + " is not kept for the next start: " + *failure);
    std::string notice = bundle::localizedFormat("setting_not_kept", {*failure});
    if (notice == notice_) return false;
    notice_ = std::move(notice);
    return true;
}

}  // namespace velorin
