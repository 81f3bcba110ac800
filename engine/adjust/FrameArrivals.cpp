// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/FrameArrivals.h"

#include <algorithm>

namespace velorin {

void FrameArrivals::note(const std::string& channelId, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    for (auto& entry : last_)
        if (entry.channelId == channelId) {
            entry.last = at;
            ++entry.count;
            return;
        }
    // A frame still on its way when its link went notes that source again:
    // the longest silent entry makes room for a new one.
    if (last_.size() >= kSources)
        last_.erase(std::min_element(last_.begin(), last_.end(),
                                     [](const auto& a, const auto& b) { return a.last < b.last; }));
    last_.push_back({channelId, at, 1});
}

std::optional<FrameArrivals::Clock::time_point> FrameArrivals::lastAt(const std::string& channelId) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : last_)
        if (entry.channelId == channelId) return entry.last;
    return std::nullopt;
}

uint64_t FrameArrivals::count(const std::string& channelId) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : last_)
        if (entry.channelId == channelId) return entry.count;
    return 0;
}

void FrameArrivals::forget(const std::string& channelId) {
    std::lock_guard lock(mutex_);
    std::erase_if(last_, [&](const Entry& entry) { return entry.channelId == channelId; });
}

}  // namespace velorin
