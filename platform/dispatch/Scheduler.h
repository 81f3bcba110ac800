// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One thread that runs short callbacks at absolute CLOCK_MONOTONIC deadlines
// (internal to dispatch: asyncAfter and Timer hand their work on from here).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class Scheduler {
public:
    using Id = uint64_t;

    static Scheduler& shared();

    // `callback` runs on the scheduler thread at `deadline`; it must only hand
    // work on (queue an async task) and return.
    Id schedule(Clock::time_point deadline, std::function<void()> callback);
    // Whether the entry was still waiting (and is now dropped).
    bool cancel(Id id);

private:
    Scheduler();
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    // Ordered by deadline, then by id so equal deadlines keep their order.
    std::map<std::pair<Clock::time_point, Id>, std::function<void()>> entries_;
    std::map<Id, Clock::time_point> deadlines_;
    Id nextId_ = 1;
    std::thread thread_;
};

}  // namespace velorin::dispatch::detail
