// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/CameraPace.h"

#include <chrono>

namespace velorin {

void CameraPace::note(const void* picture, int64_t captured, int64_t at) {
    {
        std::lock_guard lock(mutex_);
        if (picture == lastPicture_ && captured == lastCaptured_) return;
        if (count_ > 0) {
            const int64_t since = at - lastAt_;
            // Smoothed over about eight pictures: a late picture and the
            // early one after it hardly move it.
            if (since > 0 && since <= kLongestInterval) interval_ = interval_ > 0 ? interval_ + (since - interval_) / 8 : since;
        }
        lastPicture_ = picture;
        lastCaptured_ = captured;
        lastAt_ = at;
        ++count_;
    }
    came_.notify_all();
}

uint64_t CameraPace::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

int64_t CameraPace::interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

bool CameraPace::awaitDue(uint64_t seen, int64_t since, int64_t until) {
    std::unique_lock lock(mutex_);
    if (count_ != seen) return true;
    if (interval_ <= 0 || lastAt_ <= since || lastAt_ + interval_ > until) return false;
    // The host clock is CLOCK_MONOTONIC, as std::chrono::steady_clock.
    const std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(until)};
    return came_.wait_until(lock, deadline, [&] { return count_ != seen; });
}

}  // namespace velorin
