// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/SyncTask.h"

#include <condition_variable>
#include <mutex>

namespace velorin::dispatch::detail {

// Queues a wrapper around the task and blocks the caller until it has run, which keeps the
// captured locals alive.
void runAndWait(Queue& queue, Task task) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    queue.async([&] {
        task();
        std::lock_guard lock(mutex);
        done = true;
        // Notifying under the lock keeps the waiter from returning and destroying `finished`
        // during this call.
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

}  // namespace velorin::dispatch::detail
