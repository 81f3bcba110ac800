// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/BackgroundPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch {
namespace {

int niceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(BackgroundPriority, LowersOnlyTheCallingThread) {
    const int before = niceOfThisThread();
    int inside = 0;
    std::thread worker([&] {
        lowerToBackgroundPriority();
        inside = niceOfThisThread();
    });
    worker.join();
    EXPECT_EQ(inside, std::max(before, kBackgroundNice));
    EXPECT_EQ(niceOfThisThread(), before);
}

// The background queue: its tasks, and the helpers their concurrent loops
// take, run at background priority, while the global queue's threads keep
// the normal one, also after background work ran (the two have threads of
// their own: a lowered thread never goes back up).
// The nices seen by a task on `queue` and by the iterations of a concurrent
// loop it runs (the task's thread and its helpers).
struct Seen {
    int task = 0;
    std::set<int> loop;
};
Seen seenOn(const QueueRef& queue) {
    std::promise<Seen> done;
    queue->async([&] {
        Seen seen;
        seen.task = niceOfThisThread();
        std::mutex mutex;
        concurrentPerform(64, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // room for the helpers to take some
            std::lock_guard lock(mutex);
            seen.loop.insert(niceOfThisThread());
        });
        done.set_value(seen);
    });
    return done.get_future().get();
}

TEST(BackgroundQueue, ItsTasksAndTheirHelpersRunAtBackgroundPriorityAndTheGlobalQueuesThreadsKeepTheirs) {
    const int normal = niceOfThisThread();
    if (normal >= kBackgroundNice) GTEST_SKIP() << "the tests run at nice " << normal;
    const Seen background = seenOn(Queue::background());
    EXPECT_EQ(background.task, kBackgroundNice);
    EXPECT_EQ(background.loop, std::set<int>{kBackgroundNice});
    const Seen global = seenOn(Queue::global());
    EXPECT_EQ(global.task, normal);
    EXPECT_EQ(global.loop, std::set<int>{normal});
    // Again, now that each queue has threads that served the other's loops' callers.
    EXPECT_EQ(seenOn(Queue::background()).loop, std::set<int>{kBackgroundNice});
    EXPECT_EQ(seenOn(Queue::global()).loop, std::set<int>{normal});
}

}  // namespace
}  // namespace velorin::dispatch
