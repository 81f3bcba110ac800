// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Scheduler.h"

#include "platform/dispatch/StartThread.h"

namespace velorin::dispatch::detail {

// Keeps callbacks in a map ordered by deadline while one detached thread sleeps until the first is
// due and runs it. schedule() and cancel() change that map and its index by id together under one
// mutex, which the thread gives up while it sleeps or runs a callback.
Scheduler& Scheduler::shared() {
    // Never destroyed: callbacks may still be scheduled while the process exits.
    static Scheduler* instance = new Scheduler;
    return *instance;
}

// thread_ is declared last, so the mutex, the maps and the id counter exist before loop() can
// touch them.
Scheduler::Scheduler() : thread_(startThread([this] { loop(); })) { thread_.detach(); }

Scheduler::Id Scheduler::schedule(Clock::time_point deadline, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    Id id = nextId_++;
    bool first = entries_.empty() || deadline < entries_.begin()->first.first;
    entries_.emplace(std::make_pair(deadline, id), std::move(callback));
    deadlines_.emplace(id, deadline);
    if (first) changed_.notify_one();
    return id;
}

bool Scheduler::cancel(Id id) {
    std::lock_guard lock(mutex_);
    auto found = deadlines_.find(id);
    // Also the case once loop() has taken the entry: its callback may still be running.
    if (found == deadlines_.end()) return false;
    entries_.erase(std::make_pair(found->second, id));
    deadlines_.erase(found);
    return true;
}

void Scheduler::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (entries_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = entries_.begin();
        Clock::time_point deadline = first->first.first;
        if (Clock::now() < deadline) {
            // steady_clock waits use CLOCK_MONOTONIC absolute deadlines.
            changed_.wait_until(lock, deadline);
            // A wake-up may mean an earlier entry or a cancelled one, so the first entry is looked
            // up afresh.
            continue;
        }
        auto callback = std::move(first->second);
        deadlines_.erase(first->first.second);
        entries_.erase(first);
        // Callbacks may call schedule(), as a repeating timer does, and that takes this mutex.
        lock.unlock();
        callback();
        lock.lock();
    }
}

}  // namespace velorin::dispatch::detail
