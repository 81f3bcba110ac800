// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When the camera element's pictures reach the layer and how often they
// come, so that a tick that finds no picture it has not composed can wait a
// moment for one that is due.
//
// A camera sending 30 pictures a second, composed 25 times a second, has a
// new picture in every tick's period only while the time its pictures take
// on their road varies by less than the difference of the two periods
// (under 7 ms). A 4K picture's road (decoding, segmentation and blur sharing
// a few cores) varies by more: a picture a few milliseconds late misses the
// tick it was meant for, that tick shows the one before again, and the late
// one is overtaken by the next before the next tick. Waiting for it keeps
// every tick new without holding any picture back.
//
// Notes come from the writers' threads, the wait runs on the tick's; one
// lock guards both. Nothing allocates.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velorin {

class CameraPace {
public:
    // The camera element got the picture of buffer `picture`, captured at
    // `captured`, at host time `at` (CLOCK_MONOTONIC nanoseconds); the same
    // picture stored again is not a new one.
    void note(const void* picture, int64_t captured, int64_t at);
    // The new pictures noted so far.
    uint64_t count() const;
    // Waits until more than `seen` pictures were noted or `until` (host
    // time) passes, when the last picture came after `since` and the next
    // is due by `until` at the pace of those before; at once otherwise.
    // Whether more than `seen` were noted by the end.
    bool awaitDue(uint64_t seen, int64_t since, int64_t until);
    // The time between pictures, smoothed; 0 before the second picture.
    int64_t interval() const;

private:
    // A longer pause is no pace (a source that stopped and started again).
    static constexpr int64_t kLongestInterval = 1'000'000'000;

    mutable std::mutex mutex_;
    std::condition_variable came_;
    const void* lastPicture_ = nullptr;
    int64_t lastCaptured_ = 0;
    int64_t lastAt_ = 0;
    int64_t interval_ = 0;
    uint64_t count_ = 0;
};

}  // namespace velorin
