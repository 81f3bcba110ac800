// SPDX-License-Identifier: GPL-3.0-or-later
// A thread that cannot be started (the process is out of threads): the
// submission fails and leaves the pool or the queue as it was, and the next
// submission starts the thread and runs. A thread slow to start (made for a
// lowered caller by the thread starter) holds up no other task of the pool,
// and no other submission to the serial queue it is made for.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/StartThread.h"
#include "platform/dispatch/WorkerPool.h"
#include "tests/support/Eventually.h"

namespace velorin::dispatch {
namespace {

// Starts that fail before one succeeds; each test sets it before its first
// submission (the suite's tests run one after the other).
std::atomic<int> failuresLeft{0};
std::atomic<int> startsTried{0};

std::thread failingStart(std::function<void()> body) {
    ++startsTried;
    if (failuresLeft.fetch_sub(1) > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return startThread(std::move(body));
}

TEST(FailedThreadStart, LeavesTheWorkerPoolAsItWasAndTheNextTaskStartsAThread) {
    failuresLeft = 1;
    startsTried = 0;
    // Never freed: its thread idles on after the test.
    static auto* pool = new detail::WorkerPool(failingStart);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool->submit([&] { ++ran; }), std::system_error);
    EXPECT_EQ(pool->threadCount(), 0u);
    EXPECT_EQ(pool->idleCount(), 0u);

    pool->submit([&] { ran += 10; });
    EXPECT_EQ(startsTried, 2);
    ASSERT_TRUE(test::eventually([&] { return ran == 10 && pool->idleCount() == 1; }));
    EXPECT_EQ(pool->threadCount(), 1u);
    // The idle thread takes the next task: no further start.
    pool->submit([&] { ran += 100; });
    ASSERT_TRUE(test::eventually([&] { return ran == 110; }));
    EXPECT_EQ(startsTried, 2);
    EXPECT_EQ(ran, 110);  // the refused task never ran
}

TEST(FailedThreadStart, LeavesTheSerialQueueAsItWasAndTheNextTaskStartsItsThread) {
    failuresLeft = 1;
    startsTried = 0;
    detail::SerialQueue queue("com.velorin.test.failed-start", failingStart);
    std::atomic<int> ran{0};
    EXPECT_THROW(queue.async([&] { ++ran; }), std::system_error);

    std::thread::id worker;
    queue.sync([&] {
        ran += 10;
        worker = std::this_thread::get_id();
    });
    EXPECT_EQ(ran, 10);  // the refused task is not left to run later
    EXPECT_EQ(startsTried, 2);
    queue.async([&] { ran += 100; });
    queue.sync([&] { EXPECT_EQ(std::this_thread::get_id(), worker); });
    EXPECT_EQ(ran, 110);
    EXPECT_EQ(startsTried, 2);
}

// A sync whose thread cannot be started fails instead of waiting for ever.
TEST(FailedThreadStart, ASyncOnTheSerialQueueFailsRatherThanWaits) {
    failuresLeft = 1;
    startsTried = 0;
    detail::SerialQueue queue("com.velorin.test.failed-sync", failingStart);
    bool ran = false;
    EXPECT_THROW(queue.sync([&] { ran = true; }), std::system_error);
    EXPECT_FALSE(ran);
    queue.sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A start that waits, once told to, until it is let go.
std::atomic<bool> holdStarts{false}, startHeld{false}, releaseStarts{false};

std::thread heldStart(std::function<void()> body) {
    if (holdStarts) {
        startHeld = true;
        while (!releaseStarts) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return startThread(std::move(body));
}

TEST(SlowThreadStart, TheWorkerPoolsOtherThreadsGoOnWhileOneIsMade) {
    static auto* pool = new detail::WorkerPool(heldStart);  // never freed, as above
    std::atomic<bool> finishFirst{false};
    std::atomic<int> ran{0};
    pool->submit([&] {
        while (!finishFirst) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    });
    // No thread is idle: this task's thread is made, slowly.
    holdStarts = true;
    std::thread slow([&] { pool->submit([&] { ran += 10; }); });
    ASSERT_TRUE(test::eventually([&] { return startHeld.load(); }));

    // Meanwhile the first thread ends its task and takes the next one.
    finishFirst = true;
    auto next = std::async(std::launch::async, [&] {
        while (pool->idleCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pool->submit([&] { ran += 100; });
        while (ran < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const bool wentOn = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    releaseStarts = true;
    slow.join();
    next.wait();
    EXPECT_TRUE(wentOn) << "the pool waited for the thread being made";
    ASSERT_TRUE(test::eventually([&] { return ran == 111; }));
}

TEST(SlowThreadStart, TheSerialQueueTakesMoreTasksWhileItsThreadIsMade) {
    holdStarts = true;
    startHeld = false;
    releaseStarts = false;
    detail::SerialQueue queue("com.velorin.test.slow-start", heldStart);
    std::mutex orderMutex;
    std::vector<int> order;
    const auto note = [&](int n) {
        std::lock_guard lock(orderMutex);
        order.push_back(n);
    };
    std::thread first([&] { queue.async([&] { note(1); }); });
    ASSERT_TRUE(test::eventually([&] { return startHeld.load(); }));

    // The thread is still being made: another submission, a suspension and
    // a resumption go on without waiting for it.
    auto others = std::async(std::launch::async, [&] {
        queue.async([&] { note(2); });
        queue.suspend();
        queue.resume();
    });
    const bool wentOn = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    releaseStarts = true;
    first.join();
    others.wait();
    holdStarts = false;
    EXPECT_TRUE(wentOn) << "the queue waited for the thread being made";
    queue.sync([&] { note(3); });
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A start that fails while another submission queued behind it: the refused
// task goes, the other is not left without a thread.
std::atomic<bool> failHeldStart{false};

std::thread heldFailingStart(std::function<void()> body) {
    if (failHeldStart.exchange(false)) {
        startHeld = true;
        while (!releaseStarts) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return startThread(std::move(body));
}

TEST(FailedThreadStart, ATaskQueuedWhileTheSerialQueuesThreadFailedToStartStillRuns) {
    failHeldStart = true;
    startHeld = false;
    releaseStarts = false;
    detail::SerialQueue queue("com.velorin.test.failed-held-start", heldFailingStart);
    std::atomic<int> ran{0};
    std::atomic<bool> refused{false};
    std::thread first([&] {
        try {
            queue.async([&] { ++ran; });
        } catch (const std::system_error&) {
            refused = true;
        }
    });
    ASSERT_TRUE(test::eventually([&] { return startHeld.load(); }));
    auto second = std::async(std::launch::async, [&] { queue.async([&] { ran += 10; }); });
    const bool wentOn = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    releaseStarts = true;
    first.join();
    second.wait();
    EXPECT_TRUE(wentOn) << "the queue waited for the thread being made";
    EXPECT_TRUE(refused);
    EXPECT_TRUE(test::eventually([&] { return ran == 10; }));
    queue.sync([] {});
    EXPECT_EQ(ran, 10);  // the refused task never ran
}

}  // namespace
}  // namespace velorin::dispatch
