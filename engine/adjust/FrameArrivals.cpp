// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FrameArrivals.h"

#include <algorithm>

namespace velorin {

void FrameArrivals::note(const std::string& channelId, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    for (auto& [id, last] : last_)
        if (id == channelId) {
            last = at;
            return;
        }
    // A frame still on its way when its link went notes that source again:
    // the longest silent entry makes room for a new one.
    if (last_.size() >= kSources)
        last_.erase(std::min_element(last_.begin(), last_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; }));
    last_.emplace_back(channelId, at);
}

std::optional<FrameArrivals::Clock::time_point> FrameArrivals::lastAt(const std::string& channelId) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, last] : last_)
        if (id == channelId) return last;
    return std::nullopt;
}

void FrameArrivals::forget(const std::string& channelId) {
    std::lock_guard lock(mutex_);
    std::erase_if(last_, [&](const auto& entry) { return entry.first == channelId; });
}

}  // namespace velorin
