// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/FdWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/LoweredThread.h"

using namespace velorin;
using namespace std::chrono_literals;
using ipc::FdWatcher;

namespace {

// Exercises the epoll watcher with real pipes: a test watches the read end, writes a byte or
// closes the write end, and follows the callback through atomics and promises. Reports repeat
// while data stays unread, and many tests lean on this: a callback that doesn't drain the pipe is
// due again at once, so silence after end() means something. Callbacks run on other threads and
// capture test locals by reference, so a watch has to be over before those locals go. This polling
// helper waits for a condition and gives up at the timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A non-blocking pipe, both ends closed at the end.
struct Pipe {
    // -1 means not open, which is also the state when pipe2 fails, so the destructor closes only
    // what was opened.
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (read >= 0) ::close(read);
    }
    // A failed ASSERT leaves only this method, not the test that called it.
    void put(char c = 'x') const { ASSERT_EQ(::write(write, &c, 1), 1); }
    void drain() const {
        char buffer[256];
        // Ends on 0 once the write end is closed, or on -1 when the pipe is empty. The second
        // needs O_NONBLOCK; a blocking read would hang the callback here.
        while (::read(read, buffer, sizeof buffer) > 0) {
        }
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        // Stops the destructor from closing the same number again, which by then might belong to
        // another descriptor.
        write = -1;
    }
};

}  // namespace

TEST(FdWatcher, RunsTheCallbackOnTheNamedQueueWithTheEventsSeen) {
    Pipe pipe;
    auto queue = dispatch::Queue::createSerial("watch test");
    std::promise<std::pair<bool, uint32_t>> called;
    auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, queue, [&, once = false](uint32_t events) mutable {
        pipe.drain();
        // Setting a promise twice throws, so a further report must not reach set_value.
        if (!once) called.set_value({queue->isCurrent(), events});
        once = true;
    });
    ASSERT_TRUE(watch.active());
    pipe.put();
    auto future = called.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    const auto [onQueue, events] = future.get();
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(events & EPOLLIN);
}

TEST(FdWatcher, CallsAgainWhileDataIsLeftAndStopsOnceItIsRead) {
    Pipe pipe;
    std::atomic<int> calls{0};
    std::atomic<bool> readAll{false};
    auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, dispatch::Queue::global(), [&](uint32_t) {
        ++calls;
        if (readAll) pipe.drain();
    });
    pipe.put();
    // Unread data is reported again and again.
    ASSERT_TRUE(eventually([&] { return calls >= 3; }));
    // The byte from before is still unread, so calls keep coming and the next one to see the flag
    // empties the pipe.
    readAll = true;
    pipe.put();
    // Lets calls already under way finish before the count is taken; after that it must stand
    // still.
    std::this_thread::sleep_for(50ms);
    const int settled = calls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, settled);
}

TEST(FdWatcher, ReportsAHangUpWithoutBeingAskedFor) {
    Pipe pipe;
    std::promise<uint32_t> called;
    std::atomic<bool> once{false};
    auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, dispatch::Queue::global(), [&](uint32_t events) {
        // Nothing can clear a hang-up, so it may be reported more than once, and on a concurrent
        // queue the flag has to be atomic.
        if (!once.exchange(true)) called.set_value(events);
    });
    pipe.closeWrite();
    auto future = called.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    // Only EPOLLIN was asked for; epoll adds EPOLLHUP by itself.
    EXPECT_TRUE(future.get() & EPOLLHUP);
}

TEST(FdWatcher, NeverRunsOneWatchsCallbackTwiceAtOnceOnAConcurrentQueue) {
    Pipe pipe;
    std::atomic<int> inside{0}, most{0}, calls{0};
    auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, dispatch::Queue::global(), [&](uint32_t) {
        // Counts this call too, so an overlap would show as 2. The sleep widens the window for
        // one.
        const int now = ++inside;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(1ms);
        ++calls;
        --inside;
    });
    pipe.put();  // never read: every call is followed by another
    ASSERT_TRUE(eventually([&] { return calls >= 20; }));
    watch.end();
    EXPECT_EQ(most, 1);
}

TEST(FdWatcher, RefusesWhatEpollCannotWatch) {
    auto queue = dispatch::Queue::global();
    EXPECT_FALSE(FdWatcher::shared().watch(-1, EPOLLIN, queue, [](uint32_t) {}).active());
    // A regular file: epoll answers EPERM.
    char path[] = "/tmp/fdwatch-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // The open descriptor stays usable after the name is gone, so no file is left behind.
    unlink(path);
    EXPECT_FALSE(FdWatcher::shared().watch(file, EPOLLIN, queue, [](uint32_t) {}).active());
    ::close(file);
    Pipe pipe;
    // The pipe itself could be watched; the missing queue alone is the reason to refuse.
    EXPECT_FALSE(FdWatcher::shared().watch(pipe.read, EPOLLIN, nullptr, [](uint32_t) {}).active());
}

// The queues a callback may be named on: one of its own, the concurrent
// one, and the watcher's own thread.
std::vector<std::pair<const char*, dispatch::QueueRef>> queues() {
    return {{"serial", dispatch::Queue::createSerial("watch test")},
            {"global", dispatch::Queue::global()},
            {"watcher", FdWatcher::shared().queue()}};
}

TEST(FdWatcher, ACallbackOnTheWatchersOwnQueueRunsOnItsThread) {
    Pipe pipe;
    const auto& own = FdWatcher::shared().queue();
    std::promise<std::pair<bool, bool>> called;
    std::atomic<bool> once{false};
    auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, own, [&](uint32_t) {
        pipe.drain();
        bool inline_ = false;
        // Already on the queue's thread, a sync that queued the task and waited would never
        // return.
        own->sync([&] { inline_ = true; });  // its own queue: runs at once
        if (!once.exchange(true)) called.set_value({own->isCurrent(), inline_});
    });
    pipe.put();
    auto future = called.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(true, true));
    // Its tasks run in order, from any thread.
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) own->async([&order, i] { order.push_back(i); });
    // An empty task queued behind the three: once it has run they have too, and order can be read
    // without a lock.
    own->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(own->isCurrent());
}

// Ending a watch: from inside its own callback (which must not wait for
// itself), and from another thread while the callback runs (which must wait
// for it). Either way the callback is not called again, though data stays
// unread, and what it holds is let go.
TEST(FdWatcher, EndedFromItsOwnCallbackReturnsAtOnceAndIsNotCalledAgain) {
    for (const auto& [name, queue] : queues()) {
        SCOPED_TRACE(name);
        Pipe pipe;
        // The callback takes over the only strong reference, so the weak one expires exactly when
        // the callback object is destroyed.
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> weak = held;
        std::atomic<int> calls{0};
        std::atomic<bool> returned{false};
        FdWatcher::Watch watch;
        std::mutex mutex;
        // Held until the assignment is done, so that the callback can't call end() on a half-set
        // watch.
        std::unique_lock lock(mutex);
        watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, queue, [&, held = std::move(held)](uint32_t) {
            ++calls;
            std::lock_guard inner(mutex);  // until `watch` is set
            watch.end();
            returned = true;
        });
        lock.unlock();
        pipe.put();
        ASSERT_TRUE(eventually([&] { return returned.load(); }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(calls, 1);
        // Polled, because the callback is still running when its own end() returns and can be
        // destroyed only afterwards.
        EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    }
}

TEST(FdWatcher, EndedFromAnotherThreadWaitsForTheRunningCallback) {
    for (const auto& [name, queue] : queues()) {
        SCOPED_TRACE(name);
        Pipe pipe;
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false}, finished{false};
        auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, queue, [&](uint32_t) {
            ++calls;
            inside = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        pipe.put();
        ASSERT_TRUE(eventually([&] { return inside.load(); }));
        // A plain thread is on none of the queues, so end() can't take the path for a call from
        // inside the callback.
        std::thread([&] {
            watch.end();
            EXPECT_TRUE(finished);
        }).join();
        const int ended = calls;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(calls, ended);
        // end() arrives during the first call's 100 ms sleep, so no second call may start despite
        // the unread byte.
        EXPECT_EQ(ended, 1);
    }
}

TEST(FdWatcher, WatchesMadeAndEndedOnManyThreadsWhileReporting) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Of the eight threads, three use the global queue, three the watcher's own, and two a
            // serial queue each.
            auto queue = t % 3 == 0   ? dispatch::Queue::global()
                         : t % 3 == 1 ? FdWatcher::shared().queue()
                                      : dispatch::Queue::createSerial("many");
            for (int round = 0; round < kRounds; ++round) {
                Pipe pipe;
                std::atomic<int> mine{0};
                auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, queue, [&](uint32_t) {
                    ++mine;
                    ++calls;
                });
                pipe.put();
                // Odd rounds end the watch after a report was seen; even ones end it at once,
                // racing the first report.
                if (round % 2) eventually([&] { return mine > 0; });
                // The callback refers to this round's locals, so a call outliving end() would
                // touch a dead counter.
                watch.end();
                const int after = mine;
                std::this_thread::yield();
                EXPECT_EQ(mine, after);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_GT(calls, 0);
}

// The process's epoll thread starts with the first watch: when a thread that
// lowered itself to background priority makes that watch, every watch's
// reports still come at normal priority.
TEST(FdWatcher, ItsThreadIsBornAtNormalPriorityWhenALoweredThreadWatchesFirst) {
    test::expectBornAtNormalPriority([] {
        Pipe pipe;
        test::onLoweredThread([&] {
            auto watch = FdWatcher::shared().watch(pipe.read, EPOLLIN, FdWatcher::shared().queue(), [](uint32_t) {});
            return watch.active();
        });
        // Outside the nice range of -20 to 19, so it can't pass for a real reading.
        int seen = -100;
        // Runs on the watcher's thread and so reads that thread's priority, not the caller's.
        FdWatcher::shared().queue()->sync([&] { seen = test::niceOfThisThread(); });
        return seen;
    });
}
