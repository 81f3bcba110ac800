// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Queue.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/Scheduler.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"

namespace velorin::dispatch {

namespace {

// Gives out the queues, tracks which thread is the main one, and spreads loops over worker
// threads. The thread id is first recorded by whichever thread makes the first call here, which is
// why static initialisation makes one; setMainThread() can replace it later. Parallel loops share
// one counter between the caller and its helpers, and the caller returns only when all helpers are
// done.
std::atomic<std::thread::id>& mainThreadId() {
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

// Static initialisation runs on the thread that starts the process.
[[maybe_unused]] const bool initialThreadRecorded = (mainThreadId(), true);

// The processors the calling thread may run on (a taskset or cpuset leaves
// fewer than the machine has), at least one. More helpers than that only
// take turns on the same cores.
std::size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

QueueRef Queue::createSerial(std::string label) { return std::make_shared<detail::SerialQueue>(std::move(label)); }

QueueRef Queue::createConcurrent(std::string label) {
    return std::make_shared<detail::ConcurrentQueue>(std::move(label), true);
}

QueueRef Queue::main() { return detail::MainQueue::shared(); }

QueueRef Queue::global() {
    // The reference is never deleted, so the queue outlives static destruction at exit.
    static auto* instance =
        new QueueRef(std::make_shared<detail::ConcurrentQueue>("com.apple.root.default-qos", false));
    return *instance;
}

QueueRef Queue::background() {
    static auto* instance =
        new QueueRef(std::make_shared<detail::ConcurrentQueue>("com.apple.root.background-qos", false, true));
    return *instance;
}

void Queue::asyncAfter(Clock::duration delay, Task task) {
    // The closure holds the queue, so it lives through the delay even if the caller lets it go.
    detail::Scheduler::shared().schedule(Clock::now() + delay,
                                         [self = shared_from_this(), task = std::move(task)]() mutable {
                                             self->async(std::move(task));
                                         });
}

void setMainThread() { mainThreadId().store(std::this_thread::get_id()); }

bool isMainThread() { return mainThreadId().load() == std::this_thread::get_id(); }

void setMainQueueWakeup(std::function<void()> wakeup) { detail::MainQueue::shared()->setWakeup(std::move(wakeup)); }

std::size_t drainMainQueue() { return detail::MainQueue::shared()->drain(); }

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body) {
    if (iterations == 0) return;
    const std::size_t workers = std::min(iterations, usableProcessors());
    auto& pool = detail::WorkerPool::ofCaller();
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    // The caller is one of the workers, so only the others are counted.
    std::size_t helpersLeft = workers - 1;
    auto drive = [&] {
        // The atomic increment hands out each index once, whichever thread asks; a slow iteration
        // does not hold up the rest.
        for (std::size_t i = next++; i < iterations; i = next++) body(i);
    };
    for (std::size_t h = 1; h < workers; ++h) {
        try {
            pool.submit([&] {
                drive();
                // Notifying under the lock matters: the caller cannot wake, return and destroy the
                // condition variable before the helper is done with it.
                std::lock_guard lock(mutex);
                if (--helpersLeft == 0) finished.notify_one();
            });
        } catch (...) {
            // No thread for more helpers: those there are and this thread
            // share the work.
            std::lock_guard lock(mutex);
            // Takes off the helpers that never started: with 8 workers and a failure at h = 3, 5
            // of the 7 go and the 2 submitted are still waited for.
            helpersLeft -= workers - h;
            break;
        }
    }
    drive();
    std::unique_lock lock(mutex);
    // Helpers use this frame's locals by reference, so even one that finds no index left must
    // finish before the return.
    finished.wait(lock, [&] { return helpersLeft == 0; });
}

bool concurrentRows(int height, int bands, const std::function<bool(int first, int end)>& rows) {
    if (height <= 0) return true;
    bands = std::clamp(bands, 1, height);
    std::atomic<bool> failed{false};
    concurrentPerform(static_cast<std::size_t>(bands), [&](std::size_t band) {
        // Each band ends where the next begins, so no row is lost or done twice: 10 rows in 3
        // bands give 0-3, 3-6 and 6-10. The product is taken in long long so that it cannot
        // overflow int.
        const int first = static_cast<int>(static_cast<long long>(height) * band / bands);
        const int end = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
        // A failure does not stop the other bands; it only turns the answer to false.
        if (!rows(first, end)) failed = true;
    });
    return !failed;
}

}  // namespace velorin::dispatch
