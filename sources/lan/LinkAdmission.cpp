// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/LinkAdmission.h"

namespace velorin {

// Decides whether a peer address may open a data link, using time-stamped invitations, a nesting
// count of port reversals and a lookup callback, all behind one mutex. Noting an invitation first
// drops the expired ones, which keeps the table from growing.
void LinkAdmission::noteInvited(const std::string& ip) {
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    std::erase_if(invited_, [&](const auto& entry) { return now - entry.second > kInvitationWindow; });
    invited_[ip] = now;
}

void LinkAdmission::setDirectory(std::function<bool(const std::string&)> isListed) {
    std::lock_guard lock(mutex_);
    isListed_ = std::move(isListed);
}

void LinkAdmission::beginPortReversal() {
    std::lock_guard lock(mutex_);
    ++reversals_;
}

void LinkAdmission::endPortReversal() {
    std::lock_guard lock(mutex_);
    if (reversals_ > 0) --reversals_;
}

bool LinkAdmission::admits(const std::string& host, std::string& why) const {
    std::function<bool(const std::string&)> isListed;
    {
        std::lock_guard lock(mutex_);
        if (host == kReversalHost) {
            if (reversals_ > 0) return true;
            why = "no adb port reversal is active";
            return false;
        }
        auto found = invited_.find(host);
        // Age is checked again here because expired entries stay in the table until the next
        // invitation is noted.
        if (found != invited_.end() && std::chrono::steady_clock::now() - found->second <= kInvitationWindow) return true;
        // Copied so the lookup runs after the lock is released and cannot deadlock by calling back
        // into this object.
        isListed = isListed_;
    }
    if (isListed && isListed(host)) return true;
    why = "not a listed or invited phone";
    return false;
}

}  // namespace velorin
