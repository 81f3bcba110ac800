// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The threads behind the global concurrent queue (internal to dispatch).
//
// A task never waits for a busy thread: when no thread is idle a new one is
// started, so tasks that block for a long time (pipeline workers) cannot
// starve the others. A thread idle for kIdleTimeout ends.
//
// A thread that cannot be started leaves the pool as it was before the
// submission: the error (std::system_error) reaches the caller, the task is
// not kept, and the next submission starts a thread again.
//
// Two pools serve the process: shared(), whose threads keep the normal
// priority, and background(), whose threads lower themselves to background
// priority (BackgroundPriority.h) before their first task, for work that may
// fall behind while the normal threads keep pace.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch::detail {

class WorkerPool {
public:
    static constexpr std::chrono::seconds kIdleTimeout{5};
    // How the pool makes a thread (startThread; tests give one that fails).
    using ThreadStart = std::thread (*)(std::function<void()> body);

    static WorkerPool& shared();
    static WorkerPool& background();
    // The pool whose priority the calling thread has: background() for a
    // thread that lowered itself, else shared().
    static WorkerPool& ofCaller();
    // A pool of its own (the process uses shared() and background()); its
    // threads must have ended before it goes.
    explicit WorkerPool(ThreadStart start, bool lowered = false);

    void submit(Task task);
    // Threads alive now (busy or idle).
    std::size_t threadCount() const;
    std::size_t idleCount() const;

private:
    void work();

    const ThreadStart start_;
    const bool lowered_;  // its threads lower themselves first

    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Task> tasks_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
};

}  // namespace velorin::dispatch::detail
