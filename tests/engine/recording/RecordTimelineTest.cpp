// SPDX-License-Identifier: GPL-3.0-or-later
// The recording's one clock: host times after the first picture's capture
// map to the file's time, and each pause cuts the same span from every
// track.
#include "engine/recording/RecordTimeline.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velorin
