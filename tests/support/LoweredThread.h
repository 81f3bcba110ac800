// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which priority a thread is born at, seen from a thread that lowered itself
// to background priority. A check runs in a process of its own (a death test
// that is expected to live), where none of the process's shared threads (the
// worker pool's, the timers', the descriptor watcher's, the network's) has
// come into being yet, so the lowered thread is the one that makes them.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform/dispatch/BackgroundPriority.h"

namespace velorin::test {

// The nice a thread lowered to background priority gets at least.
inline constexpr int kBackgroundNice = 10;

inline int niceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// Runs `work` on a new thread that lowers itself first, waits for it, and
// gives back what it returned.
template <class Work>
auto onLoweredThread(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread([&task] {
        dispatch::lowerToBackgroundPriority();
        task();
    }).join();
    return result.get();
}

// Expects `niceOfNewThread`, run on the main thread of a fresh process,
// to report the nice that process's main thread has. Skipped when the tests
// run at background priority already, where nothing could tell the two apart.
inline void expectBornAtNormalPriority(const std::function<int()>& niceOfNewThread) {
    const int normal = niceOfThisThread();
    if (normal >= kBackgroundNice) GTEST_SKIP() << "the tests run at nice " << normal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int seen = niceOfNewThread();
            if (seen != normal) {
                std::fprintf(stderr, "born at nice %d, where the process runs at %d\n", seen, normal);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace velorin::test
