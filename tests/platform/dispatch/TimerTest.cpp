// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace velorin::dispatch;
using namespace std::chrono_literals;

namespace {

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
    timer->start();
    std::this_thread::sleep_for(200ms);
    timer->cancel();
    std::this_thread::sleep_for(60ms);
    EXPECT_GE(ticks.count(), 3u);
    EXPECT_LE(ticks.count(), 7u);  // 40 if missed deadlines queued up
}

TEST(Timer, CancelFromAnotherThreadOrFromTheHandlerStopsIt) {
    std::atomic<int> fired{0};
    auto timer = Timer::create(Queue::global(), 2ms, [&] { ++fired; });
    timer->start();
    while (fired < 3) std::this_thread::sleep_for(1ms);
    std::thread([&] { timer->cancel(); }).join();
    EXPECT_TRUE(timer->isCancelled());
    std::this_thread::sleep_for(5ms);  // a handler already running finishes
    int after = fired;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired, after);

    std::atomic<int> selfFired{0};
    TimerRef self;
    self = Timer::create(Queue::global(), 2ms, [&] {
        ++selfFired;
        self->cancel();
    });
    self->start();
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(selfFired, 1);
}

TEST(Timer, ZeroIntervalFiresOnceAfterTheFirstDelay) {
    std::atomic<int> fired{0};
    auto start = Clock::now();
    std::atomic<int64_t> firstUs{0};
    auto timer = Timer::create(Queue::global(), Clock::duration::zero(), [&] {
        if (fired++ == 0)
            firstUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    }, 20ms);
    timer->start();
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firstUs, 20000);
}
