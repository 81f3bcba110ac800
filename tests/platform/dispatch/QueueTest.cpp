// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/dispatch/RunLoop.h"

using namespace velorin::dispatch;
using namespace std::chrono_literals;

namespace {

// Waits (off the main thread) until `done` holds or a generous time-out passes.
bool eventually(const std::function<bool()>& done, Clock::duration timeout = 5s) {
    // The deadline is checked only after done() has failed, so a condition that already holds
    // succeeds whatever the time-out.
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(MainQueue, WakeupHookFiresAndDrainRunsTasksOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    std::atomic<int> wakeups{0};
    setMainQueueWakeup([&] { ++wakeups; });
    std::atomic<bool> ranOnMain{false};
    std::thread([&] {
        EXPECT_FALSE(isMainThread());
        Queue::main()->async([&] { ranOnMain = isMainThread(); });
        Queue::main()->async([] {});
    }).join();
    // The hook captures the local counter by reference, so it is removed before the test ends. The
    // join above ensures that both posts have already called it.
    setMainQueueWakeup(nullptr);
    // One wakeup for each async(), even though the first task was still waiting when the second
    // was added.
    EXPECT_EQ(wakeups, 2);
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST(MainQueue, SyncRunsInlineOnTheMainThreadAndWaitsElsewhere) {
    bool inlineRan = false;
    // Queueing here and waiting would hang, because the main thread is the one that would have to
    // run the task.
    Queue::main()->sync([&] { inlineRan = true; });
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> workerDone{false};
    std::atomic<bool> taskRanOnMain{false};
    std::thread worker([&] {
        Queue::main()->sync([&] { taskRanOnMain = isMainThread(); });
        workerDone = true;
    });
    // The worker is blocked until the main thread runs its task, so the loop has to turn before
    // the join; joining first would deadlock.
    EXPECT_TRUE(RunLoop::runUntil([&] { return workerDone.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(taskRanOnMain);
}

TEST(MainQueue, SuspendKeepsTasksUntilResume) {
    auto main = Queue::main();
    int ran = 0;
    main->suspend();
    main->async([&] { ++ran; });
    // A drain of a suspended queue returns 0 and leaves the task in place for the drain after
    // resume().
    EXPECT_EQ(drainMainQueue(), 0u);
    main->resume();
    EXPECT_EQ(drainMainQueue(), 1u);
    EXPECT_EQ(ran, 1);
}

TEST(RunLoop, RunStopsFromATaskAndRunUntilTimesOut) {
    // The join puts the stopping task in the queue before run() starts, so the stop comes from
    // inside the loop and not ahead of it.
    std::thread([] { Queue::main()->async([] { RunLoop::stop(); }); }).join();
    RunLoop::run();  // returns because the task stopped it
    auto start = Clock::now();
    EXPECT_FALSE(RunLoop::runUntil([] { return false; }, 50ms));
    EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(SerialQueue, RunsInOrderOnOneThreadAndSyncFromItselfIsInline) {
    auto queue = Queue::createSerial("com.velorin.test.serial");
    EXPECT_EQ(queue->label(), "com.velorin.test.serial");
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 100; ++i) {
        // The vector and the set have no lock: the serial queue runs one task at a time, and the
        // test reads them only after the sync() below. The index is copied because the loop
        // changes it.
        queue->async([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        });
    }
    bool nested = false;
    // Queued behind the 100 tasks, so its return also means that they have finished.
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        queue->sync([&] { nested = true; });  // would deadlock if queued
    });
    EXPECT_TRUE(nested);
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
}

TEST(SerialQueue, SuspendHoldsTasksAndResumeReleasesThem) {
    auto queue = Queue::createSerial("com.velorin.test.suspend");
    std::atomic<int> ran{0};
    queue->suspend();
    queue->suspend();  // nests
    queue->async([&] { ++ran; });
    // Two suspends need two resumes: this one takes the depth from 2 to 1, and the task must stay
    // held.
    queue->resume();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ran, 0);
    queue->resume();
    // An empty sync() serves as a barrier: the earlier task has run once it returns.
    queue->sync([] {});
    EXPECT_EQ(ran, 1);
}

TEST(ConcurrentQueue, SuspendHoldsTasksAndResumeReleasesThem) {
    auto queue = Queue::createConcurrent("com.velorin.test.concurrent");
    std::atomic<int> ran{0};
    queue->suspend();
    for (int i = 0; i < 3; ++i) queue->async([&] { ++ran; });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ran, 0);
    queue->resume();
    // Polls instead of using sync() as a barrier, since tasks of a concurrent queue may overlap
    // and a later one may finish first.
    EXPECT_TRUE(eventually([&] { return ran == 3; }));
    queue->sync([&] { EXPECT_TRUE(queue->isCurrent()); });
}

// Pipeline workers block on the global queue for as long as they live; more
// work must still get threads.
TEST(GlobalQueue, GrowsWhileTasksBlock) {
    constexpr int kBlocked = 24;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool release = false;
    for (int i = 0; i < kBlocked; ++i) {
        Queue::global()->async([&] {
            // Waiting on the condition gives up the mutex but not the thread, so each of these
            // tasks occupies a worker until the release.
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            --running;
            changed.notify_all();
        });
    }
    std::atomic<bool> extraRan{false};
    Queue::global()->async([&] { extraRan = true; });
    {
        std::unique_lock lock(mutex);
        // No task counts itself out before the release, so reaching 24 proves 24 threads at the
        // same time. EXPECT lets a failure go on to the release below, where an early return would
        // leave tasks blocked on locals that are gone.
        EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return running == kBlocked; }));
    }
    EXPECT_TRUE(eventually([&] { return extraRan.load(); }));
    {
        std::unique_lock lock(mutex);
        release = true;
        changed.notify_all();
        // The tasks use the mutex, the condition and the counters of this stack frame, so the test
        // waits for the last one to count itself out.
        changed.wait(lock, [&] { return running == 0; });
    }
}

TEST(Queue, AsyncAfterWaitsForItsDelay) {
    auto queue = Queue::createSerial("com.velorin.test.after");
    auto start = Clock::now();
    // -1 stands for not run yet, so the wait below can tell that from any measured time.
    std::atomic<int64_t> elapsedUs{-1};
    queue->asyncAfter(40ms, [&] {
        elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    });
    ASSERT_TRUE(eventually([&] { return elapsedUs >= 0; }));
    // Only the lower bound is checked, 40 ms being 40000 us; a busy machine may run the task
    // later.
    EXPECT_GE(elapsedUs, 40000);
}

TEST(ConcurrentPerform, VisitsEveryIndexOnce) {
    constexpr std::size_t kCount = 1000;
    // The counters are atomic because indices may be visited on several threads at once.
    std::vector<std::atomic<int>> seen(kCount);
    concurrentPerform(kCount, [&](std::size_t i) { ++seen[i]; });
    for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(seen[i], 1) << i;
    // With a count of zero the body must not be called at all.
    concurrentPerform(0, [](std::size_t) { FAIL(); });
}

// Held to one processor, the caller runs every index itself: no helper
// thread waits for a core the caller already has.
TEST(ConcurrentPerform, StaysOnTheCallerWhenItMayUseOneProcessor) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // Takes the lowest processor this thread may already use: with a mask of {2, 3} that is 2. A
    // fixed 0 could lie outside the mask and make the call below fail.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Guards the set in case helpers do run, so that a failure shows up as extra thread ids and
    // not as a data race.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    concurrentPerform(64, [&](std::size_t) {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    // Restored before the result is checked, as later tests run on this thread and new threads
    // inherit its mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}
