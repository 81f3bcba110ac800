// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/StartThread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Scheduler.h"
#include "platform/dispatch/Timer.h"
#include "platform/dispatch/WorkerPool.h"
#include "tests/support/Eventually.h"
#include "tests/support/LoweredThread.h"

namespace velorin::dispatch {
namespace {

// Each case lets a thread that lowered itself be the first to need one of
// the dispatch layer's threads, then reports the nice that thread has.
struct BornThread {
    const char* name;
    int (*niceOfNewThread)();
};

void PrintTo(const BornThread& born, std::ostream* out) { *out << born.name; }

// The pool has no thread yet: the lowered thread's task starts one, which
// then serves the next task of anyone's (a frame road's, a clock's).
int globalWorker() {
    test::onLoweredThread([] {
        Queue::global()->sync([] {});
        return 0;
    });
    auto& pool = detail::WorkerPool::shared();
    if (!test::eventually([&] { return pool.idleCount() == 1 && pool.threadCount() == 1; })) return -100;
    int seen = -100;
    Queue::global()->sync([&] { seen = test::niceOfThisThread(); });
    return seen;
}

// A serial queue's thread starts with its first task.
int serialQueue() {
    const QueueRef queue = Queue::createSerial("com.velorin.test.first-task-lowered");
    test::onLoweredThread([&] {
        queue->async([] {});
        return 0;
    });
    int seen = -100;
    queue->sync([&] { seen = test::niceOfThisThread(); });
    return seen;
}

// The timers' thread starts with the first timer armed.
int timerThread() {
    const TimerRef timer = test::onLoweredThread([] {
        auto armed = Timer::create(Queue::global(), std::chrono::hours(1), [] {});
        armed->start();
        return armed;
    });
    std::promise<int> seen;
    detail::Scheduler::shared().schedule(Clock::now(), [&] { seen.set_value(test::niceOfThisThread()); });
    const int nice = seen.get_future().get();
    timer->cancel();
    return nice;
}

// A thread started for a lowered thread directly.
int startedThread() {
    return test::onLoweredThread([] {
        int seen = -100;
        startThread([&] { seen = test::niceOfThisThread(); }).join();
        return seen;
    });
}

class BornAtNormalPriority : public ::testing::TestWithParam<BornThread> {};

TEST_P(BornAtNormalPriority, WhenALoweredThreadIsTheFirstToNeedIt) {
    test::expectBornAtNormalPriority(GetParam().niceOfNewThread);
}

INSTANTIATE_TEST_SUITE_P(DispatchThreads, BornAtNormalPriority,
                         ::testing::Values(BornThread{"StartedThread", startedThread},
                                           BornThread{"GlobalWorker", globalWorker},
                                           BornThread{"SerialQueue", serialQueue},
                                           BornThread{"TimerThread", timerThread}),
                         [](const auto& info) { return std::string(info.param.name); });

// What else a thread has from its maker: its name, the processors it may run
// on and its blocked signals, also when a lowered caller has it made.
struct Traits {
    std::string name;
    int processors = 0;
    bool onLast = false;
    bool usr1Blocked = false;
    bool usr2Blocked = false;
};

Traits traitsOfThisThread(int last) {
    Traits traits;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    traits.name = name;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    traits.processors = CPU_COUNT(&set);
    traits.onLast = CPU_ISSET(last, &set);
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    traits.usr1Blocked = sigismember(&blocked, SIGUSR1) == 1;
    traits.usr2Blocked = sigismember(&blocked, SIGUSR2) == 1;
    return traits;
}

TEST(StartThread, TheNewThreadHasItsCallersNameProcessorsAndSignalMask) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
    int last = CPU_SETSIZE - 1;
    while (!CPU_ISSET(last, &usable)) --last;
    // The starter of lowered threads comes from a thread with none of the
    // traits below (every processor, no signal blocked by the test).
    test::onLoweredThread([] { return 0; });
    for (const bool lowered : {false, true}) {
        SCOPED_TRACE(lowered ? "lowered caller" : "caller of normal priority");
        Traits started;
        std::thread([&] {
            pthread_setname_np(pthread_self(), "maker of one");
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(last, &one);
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
            if (lowered) lowerToBackgroundPriority();
            startThread([&] { started = traitsOfThisThread(last); }).join();
        }).join();
        EXPECT_EQ(started.name, "maker of one");
        EXPECT_EQ(started.processors, 1);
        EXPECT_TRUE(started.onLast);
        EXPECT_TRUE(started.usr1Blocked);
        EXPECT_FALSE(started.usr2Blocked);
    }
}

// A nice that was not set by lowering to background priority is passed on
// as std::thread passes it: no other priority changes.
TEST(StartThread, AThreadThatNeverLoweredItselfPassesItsOwnNiceOn) {
    const int normal = test::niceOfThisThread();
    if (normal >= 5) GTEST_SKIP() << "the tests run at nice " << normal;
    int caller = -100, started = -100;
    std::thread([&] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5), 0);
        caller = test::niceOfThisThread();
        startThread([&] { started = test::niceOfThisThread(); }).join();
    }).join();
    EXPECT_EQ(caller, 5);
    EXPECT_EQ(started, 5);
}

// Lowered threads have threads started at the same time: each body runs once,
// on a thread of its own at normal priority, and every handle can be joined.
TEST(StartThread, ManyLoweredThreadsStartThreadsAtOnce) {
    constexpr int kCallers = 6;
    constexpr int kEach = 12;
    const int normal = test::niceOfThisThread();
    std::atomic<int> ran{0}, atOtherNice{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&] {
            lowerToBackgroundPriority();
            std::vector<std::thread> started;
            for (int i = 0; i < kEach; ++i) {
                started.push_back(startThread([&] {
                    ++ran;
                    if (test::niceOfThisThread() != normal) ++atOtherNice;
                }));
            }
            for (auto& thread : started) thread.join();
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(ran, kCallers * kEach);
    EXPECT_EQ(atOtherNice, 0);
}

}  // namespace
}  // namespace velorin::dispatch
