// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace velorin::dispatch;
using namespace std::chrono_literals;

namespace {

// Checks timers against the real clock: absolute deadlines, skipped ticks, cancelling and one-shot
// use. Handlers run on queue threads and record into a locked list of times or an atomic counter,
// which the test thread polls. Handlers capture these locals by reference, so the repeating timers
// are cancelled before their test ends. Time limits leave room for scheduling delays, and a sleep
// before a final count gives an unwanted extra tick time to appear.
struct Ticks {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    void add() {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

// Waits (bounded) until `done` holds.
bool holdsWithin(const std::function<bool()>& done, Clock::duration limit = 30s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

// A handler that takes half the interval must not push later deadlines back.
TEST(Timer, DeadlinesAreAbsoluteAndDoNotDrift) {
    Ticks ticks;
    auto timer = Timer::create(Queue::createSerial("com.velorin.test.timer"), 20ms, [&] {
        ticks.add();
        std::this_thread::sleep_for(15ms);
    });
    timer->start();
    while (ticks.count() < 11) std::this_thread::sleep_for(2ms);
    timer->cancel();
    std::lock_guard lock(ticks.mutex);
    // Eleven ticks span ten intervals, 200 ms in theory. The lower limit of 190 allows for a first
    // tick that was itself late.
    auto span = ticks.times[10] - ticks.times[0];
    EXPECT_GE(span, 190ms);
    EXPECT_LT(span, 345ms);  // a drifting timer cannot come in under 10 x (20 + 15) ms
}

TEST(Timer, SkipsDeadlinesMissedWhileTheHandlerRuns) {
    Ticks ticks;
    auto timer = Timer::create(Queue::createSerial("com.velorin.test.timer.slow"), 5ms, [&] {
        ticks.add();
        std::this_thread::sleep_for(40ms);
    });
    const auto started = Clock::now();
    timer->start();
    ASSERT_TRUE(holdsWithin([&] { return ticks.count() >= 3; }));
    timer->cancel();
    // Longer than one 40 ms handler, so a run in progress can end and a backlog of ticks would
    // still add to the count.
    std::this_thread::sleep_for(60ms);
    // One tick for each 40 ms handler at most; one for each 5 ms deadline
    // if missed deadlines queued up.
    const auto elapsed = Clock::now() - started;
    // The division drops the remainder: after 150 ms it gives 3, so up to 4 ticks pass. The extra
    // one is for a handler that has started but not yet used its 40 ms.
    EXPECT_LE(ticks.count(), static_cast<std::size_t>(elapsed / 40ms) + 1);
}

TEST(Timer, CancelFromAnotherThreadOrFromTheHandlerStopsIt) {
    std::atomic<int> fired{0};
    auto timer = Timer::create(Queue::global(), 2ms, [&] { ++fired; });
    timer->start();
    while (fired < 3) std::this_thread::sleep_for(1ms);
    std::thread([&] { timer->cancel(); }).join();
    EXPECT_TRUE(timer->isCancelled());
    std::this_thread::sleep_for(5ms);  // a handler already running finishes
    // The count is taken after the cancel and a short pause, so only ticks that come later than
    // that can fail the test.
    int after = fired;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired, after);

    std::atomic<int> selfFired{0};
    // Declared ahead of the timer so that the handler can capture it by reference; it is assigned
    // before start(), so the handler finds it set.
    TimerRef self;
    self = Timer::create(Queue::global(), 2ms, [&] {
        ++selfFired;
        self->cancel();
    });
    self->start();
    ASSERT_TRUE(holdsWithin([&] { return selfFired >= 1; }));
    // Room for about twenty more 2 ms intervals, any of which would raise the count if the cancel
    // had not held.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(selfFired, 1);
}

TEST(Timer, ZeroIntervalFiresOnceAfterTheFirstDelay) {
    std::atomic<int> fired{0};
    auto start = Clock::now();
    std::atomic<int64_t> firstUs{0};
    // The interval is zero, and the last argument gives the 20 ms delay before the single firing.
    auto timer = Timer::create(Queue::global(), Clock::duration::zero(), [&] {
        // Only the first firing stores its time, so an unwanted second one would change the count
        // but not the measured delay.
        if (fired++ == 0)
            firstUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }, 20ms);
    timer->start();
    ASSERT_TRUE(holdsWithin([&] { return fired >= 1; }));
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firstUs, 20000);
}
