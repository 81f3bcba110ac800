// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/BackgroundPriority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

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
    EXPECT_EQ(inside, std::max(before, 10));
    EXPECT_EQ(niceOfThisThread(), before);
}

}  // namespace
}  // namespace velorin::dispatch
