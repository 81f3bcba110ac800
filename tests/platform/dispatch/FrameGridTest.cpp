// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/FrameGrid.h"

#include <gtest/gtest.h>

namespace velorin::dispatch {
namespace {

// Checks the grid arithmetic on hand-made time points, with no real clock read. One test fixes a
// 40 ms period and 15 ms phase and asks for the point at or before, strictly after and nearest to
// a time. The other compares a plain grid with the one betweenTicks() gives for the same period.
Clock::time_point at(Clock::duration d) { return Clock::time_point(d); }

TEST(FrameGrid, PointsLieOnePeriodApartAtTheirPhase) {
    using namespace std::chrono_literals;
    const FrameGrid grid{40ms, 15ms};
    EXPECT_EQ(grid.atOrBefore(at(15ms)), at(15ms));
    EXPECT_EQ(grid.atOrBefore(at(54ms)), at(15ms));
    EXPECT_EQ(grid.atOrBefore(at(55ms)), at(55ms));
    EXPECT_EQ(grid.after(at(55ms)), at(95ms));
    // Below the phase the result must round down, not towards zero: 14 ms belongs to the point at
    // 15 - 40 = -25 ms.
    EXPECT_EQ(grid.atOrBefore(at(14ms)), at(-25ms));
    EXPECT_EQ(grid.atOrBefore(at(123'456'789'012ns)).time_since_epoch() % 40ms, 15ms);
    EXPECT_EQ(grid.nearest(at(34ms)), at(15ms));
    // 35 ms is 20 ms from both 15 and 55, and the tie goes to the later point.
    EXPECT_EQ(grid.nearest(at(35ms)), at(55ms));
    EXPECT_EQ(grid.nearest(at(-4ms)), at(15ms));
}

TEST(FrameGrid, ACaptureFallsBetweenTheTicksOfItsRate) {
    using namespace std::chrono_literals;
    const auto capture = FrameGrid::betweenTicks(40ms);
    const FrameGrid ticks{40ms};
    const auto t = at(987'654'321ns);
    const auto tick = ticks.after(t), grab = capture.after(t);
    // Either point may come first, so adding a period before the remainder keeps it positive: a
    // difference of -15 ms gives 25, just as +25 does.
    EXPECT_EQ((tick - grab + 40ms) % 40ms, 25ms);
}

}  // namespace
}  // namespace velorin::dispatch
