// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's one clock: host times after the first picture's capture
// map to the file's time, and each pause cuts the same span from every
// track.
#include "engine/recording/RecordTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velorin {
namespace {

constexpr int64_t ms = 1'000'000;

TEST(RecordTimeline, TimesCountFromTheFirstPicturesCapture) {
    RecordTimeline timeline;
    EXPECT_FALSE(timeline.fileTime(5 * ms));
    timeline.start(1000 * ms);
    EXPECT_FALSE(timeline.fileTime(999 * ms));
    EXPECT_EQ(timeline.fileTime(1000 * ms), 0);
    EXPECT_EQ(timeline.fileTime(1250 * ms), 250 * ms);
    // A sound heard partly before the zero keeps its part after it.
    const auto kept = timeline.kept({980 * ms, 1020 * ms});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->from, 1000 * ms);
    EXPECT_EQ(kept->to, 1020 * ms);
    EXPECT_FALSE(timeline.kept({900 * ms, 1000 * ms}));
}

TEST(RecordTimeline, APauseCutsItsSpanFromWhatFollows) {
    RecordTimeline timeline;
    timeline.start(0);
    timeline.pause(1000 * ms);
    EXPECT_TRUE(timeline.paused());
    EXPECT_FALSE(timeline.fileTime(1200 * ms));
    timeline.resume(1730 * ms);
    EXPECT_FALSE(timeline.paused());
    EXPECT_EQ(timeline.fileTime(999 * ms), 999 * ms);
    EXPECT_FALSE(timeline.fileTime(1729 * ms));
    EXPECT_EQ(timeline.fileTime(1730 * ms), 1000 * ms);
    EXPECT_EQ(timeline.fileTime(2000 * ms), 1270 * ms);
    // A sound across the press keeps its part before it.
    const auto kept = timeline.kept({980 * ms, 1020 * ms});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->to, 1000 * ms);
    // One heard during the pause and after the resume keeps the part after.
    const auto after = timeline.kept({1700 * ms, 1760 * ms});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->from, 1730 * ms);
    EXPECT_EQ(after->to, 1760 * ms);
}

TEST(RecordTimeline, CutsAddUpAndAPauseAcrossTheZeroCutsOnlyItsPartAfterIt) {
    RecordTimeline timeline;
    timeline.pause(100 * ms);
    timeline.resume(300 * ms);
    timeline.start(200 * ms);
    EXPECT_EQ(timeline.fileTime(300 * ms), 0);
    timeline.pause(500 * ms);
    timeline.pause(600 * ms);  // paused already
    timeline.resume(900 * ms);
    timeline.resume(950 * ms);  // not paused
    timeline.pause(1000 * ms);
    timeline.resume(1111 * ms);
    // The zero, the part of the first cut after it, the second and the third.
    EXPECT_EQ(timeline.fileTime(1111 * ms), 1111 * ms - 200 * ms - 100 * ms - 400 * ms - 111 * ms);
}

// Resumed with the pictures' period, a cut lasts a whole number of periods
// after the zero, so that a picture after it keeps the grid of those before:
// the resume comes as much later as that takes (a part before the zero does
// not count, a cut of whole periods stays as it is).
TEST(RecordTimeline, AResumeWithAStepKeepsThePicturesGrid) {
    constexpr int64_t period = 40 * ms;
    struct Case {
        const char* what;
        int64_t zero, pause, resume, cutTo;
    };
    const Case cases[] = {
        {"a cut of 1513 ms", 0, 1000 * ms, 2513 * ms, 2520 * ms},
        {"a cut of whole periods", 0, 1000 * ms, 2200 * ms, 2200 * ms},
        {"a cut a nanosecond past a period", 0, 1000 * ms, 1040 * ms + 1, 1080 * ms},
        {"a cut across the zero", 200 * ms, 100 * ms, 310 * ms, 320 * ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordTimeline timeline;
        timeline.start(c.zero);
        timeline.pause(c.pause);
        timeline.resume(c.resume, period);
        EXPECT_FALSE(timeline.fileTime(c.cutTo - 1));
        const auto at = timeline.fileTime(c.cutTo);
        ASSERT_TRUE(at);
        EXPECT_EQ(*at % period, 0) << *at;
        EXPECT_EQ(*at, std::max(c.pause, c.zero) - c.zero);
    }
}

}  // namespace
}  // namespace velorin
