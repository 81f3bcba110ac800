// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velorin;

// Records log lines through a Capture and checks their text, count, order and sink, including a
// line from another thread, which is joined before the counting starts.
TEST(Log, CaptureRecordsExactTextsFromAnyThread) {
    log::Capture capture;
    log::info("Get data failed.");
    std::thread([] { log::error("Output video stream error:boom"); }).join();
    log::console("to stdout");
    EXPECT_EQ(capture.count("Get data failed."), 1u);
    EXPECT_EQ(capture.countContaining("stream error"), 1u);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].sink, log::Sink::console);
}

TEST(Log, FormatCharactersInOutsideTextAreWrittenAsTheyStand) {
    log::Capture capture;
    // Used as a format string, this would read arguments that don't exist.
    log::info("%s%s%n %x");
    EXPECT_EQ(capture.count("%s%s%n %x"), 1u);
}

TEST(LogDeathTest, FatalAborts) {
    EXPECT_DEATH(log::fatal("cannot go on"), "cannot go on");
}
