// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/CameraPace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/media/Time.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMs = 1'000'000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(CameraPace, CountsNewPicturesAndFollowsTheirPace) {
    CameraPace pace;
    int first = 0, second = 0;
    pace.note(&first, 1, 1000 * kMs);
    pace.note(&first, 1, 1010 * kMs);  // the same picture stored again
    EXPECT_EQ(pace.count(), 1u);
    EXPECT_EQ(pace.interval(), 0);
    // Two pooled buffers taking turns, each time with a new picture.
    for (int i = 1; i <= 40; ++i) pace.note(i % 2 ? &second : &first, 1 + i, 1000 * kMs + i * 33'333'333);
    EXPECT_EQ(pace.count(), 41u);
    EXPECT_NEAR(double(pace.interval()), 33'333'333.0, 0.5 * kMs);
    // A late picture and the early one after it move it a little.
    pace.note(&first, 100, 1000 * kMs + 41 * 33'333'333 + 15 * kMs);
    pace.note(&second, 101, 1000 * kMs + 42 * 33'333'333);
    EXPECT_NEAR(double(pace.interval()), 33'333'333.0, 1.0 * kMs);
    // A pause of more than a second is no pace.
    pace.note(&first, 102, 1000 * kMs + 42 * 33'333'333 + 1500 * kMs);
    EXPECT_NEAR(double(pace.interval()), 33'333'333.0, 1.0 * kMs);
}

// Whether a tick waits, and how it ends: `ago` is how long before the call
// the last of a camera's pictures came, every `interval` before it; the
// last one came after `since` before the call, and the wait may last until
// `ahead` after it.
TEST(CameraPace, WaitsOnlyForAPictureThatIsDue) {
    struct Case {
        const char* what;
        int pictures;
        int64_t interval, ago, since, ahead;
        bool seenAll;
        bool came;
        double leastMs, mostMs;  // how long the call took (at once: well under the 30 ms wait)
    };
    const Case cases[] = {
        {"a picture came after the last tick", 10, 33 * kMs, 5 * kMs, 80 * kMs, 10 * kMs, false, true, 0, 20},
        {"no pace before the second picture", 1, 33 * kMs, 40 * kMs, 80 * kMs, 10 * kMs, true, false, 0, 20},
        {"a paused camera", 10, 33 * kMs, 100 * kMs, 80 * kMs, 10 * kMs, true, false, 0, 20},
        {"a slow camera's next is not due yet", 10, 100 * kMs, 30 * kMs, 80 * kMs, 10 * kMs, true, false, 0, 20},
        {"due, and none comes", 10, 33 * kMs, 40 * kMs, 80 * kMs, 30 * kMs, true, false, 29, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraPace pace;
        int buffer = 0;
        const int64_t now = media::host::nowNanos();
        for (int i = 0; i < c.pictures; ++i)
            pace.note(&buffer, i + 1, now - c.ago - int64_t(c.pictures - 1 - i) * c.interval);
        const uint64_t seen = c.seenAll ? pace.count() : pace.count() - 1;
        const auto start = Clock::now();
        EXPECT_EQ(pace.awaitDue(seen, now - c.since, now + c.ahead), c.came);
        const double took = msSince(start);
        EXPECT_GE(took, c.leastMs);
        EXPECT_LT(took, c.mostMs);
    }
}

TEST(CameraPace, APictureThatComesEndsTheWait) {
    CameraPace pace;
    int buffer = 0;
    const int64_t now = media::host::nowNanos();
    for (int i = 0; i < 10; ++i) pace.note(&buffer, i + 1, now - 40 * kMs - int64_t(9 - i) * 33 * kMs);
    const uint64_t seen = pace.count();
    // Timed from before the writer starts: its 20 ms lie within what is measured.
    const auto start = Clock::now();
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        pace.note(&buffer, 11, media::host::nowNanos());
    });
    // Due 7 ms ago; the wait may last five seconds but ends with the picture.
    EXPECT_TRUE(pace.awaitDue(seen, now - 80 * kMs, now + 5000 * kMs));
    const double took = msSince(start);
    writer.join();
    EXPECT_GE(took, 19.0);
    EXPECT_LT(took, 2500.0);
    EXPECT_EQ(pace.count(), seen + 1);
}

}  // namespace
}  // namespace velorin
