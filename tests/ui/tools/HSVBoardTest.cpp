// SPDX-License-Identifier: GPL-3.0-or-later
// The chroma-key board: the ring's geometry, when the range reaches its
// owner, and the ring drawn over the hue picture.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/tools/HSVBoard.h"
#include "ui/tools/HueRingGeometry.h"
#include "ui/widgets/Labels.h"

using namespace velorin;
using namespace velorin::ui;
using namespace velorin::testing;

namespace {

bool closeTo(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-4 && std::abs(a.y() - b.y()) < 1e-4; }

TEST(HueRingGeometryTest, LinesAndArcPerRange) {
    // The home view's initial angles are written one float step below the
    // narrowed products (1.8849556f, 2.5132742f); the ring is the same.
    EXPECT_FLOAT_EQ(hueAngle(0.3), 1.8849555f);
    EXPECT_FLOAT_EQ(hueAngle(0.4), 2.513274f);
    EXPECT_EQ(hueAngle(0.3), float(0.3 * M_PI * 2));
    struct Case {
        double lower, upper;
        QPointF lowerEnd, upperEnd;
        double start, sweep;
    } cases[] = {
        // A quarter turn up from the centre, then left: the upper-left quarter.
        {0.25, 0.5, {100, 93 - 82}, {100 - 82, 93}, 90, 90},
        // Equal ends: one line, an empty arc.
        {0.3,
         0.3,
         {100 + 82 * double(std::cos(1.8849555f)), 93 - 82 * double(std::sin(1.8849555f))},
         {100 + 82 * double(std::cos(1.8849555f)), 93 - 82 * double(std::sin(1.8849555f))},
         108,
         0},
        // The whole circle: both lines along +x.
        {0.0, 1.0, {182, 93}, {182, 93}, 0, 360},
    };
    for (const auto& c : cases) {
        const HueRing ring = hueRingGeometry(hueAngle(c.lower), hueAngle(c.upper), 82, 100, 93);
        EXPECT_TRUE(closeTo(ring.lowerEnd, c.lowerEnd))
            << c.lower << " " << ring.lowerEnd.x() << "," << ring.lowerEnd.y();
        EXPECT_TRUE(closeTo(ring.upperEnd, c.upperEnd))
            << c.upper << " " << ring.upperEnd.x() << "," << ring.upperEnd.y();
        EXPECT_NEAR(ring.startDegrees, c.start, 1e-4) << c.lower;
        EXPECT_NEAR(ring.sweepDegrees, c.sweep, 1e-4) << c.lower << "..." << c.upper;
        EXPECT_EQ(ring.arcRadius, 77);
    }
}

struct Board {
    HueRangeState state;
    std::vector<std::pair<double, double>> told;
    std::unique_ptr<QWidget> backdrop = std::make_unique<QWidget>();
    HSVBoard* board;
    Board() {
        fillBackground(backdrop.get(), QD_Color::qd_black_2());
        board = new HSVBoard(
            &state, 82, 100, 93, [this](double l, double u) { told.emplace_back(l, u); }, backdrop.get());
        board->adjustSize();
        backdrop->resize(board->size());
    }
    RangeSlider* slider() const { return board->slider(); }
    // Thumb centres on the 212-wide slider: lower 8 + 180 x lower, upper 24 + 180 x upper.
    QPointF lowerThumb() const { return {8 + 180 * state.range().lower, slider()->height() / 2.0}; }
};

TEST(HSVBoardTest, NothingIsToldBeforeTheFirstEditAndTheDragsEndDeliversTheFinalRange) {
    Board b;
    EXPECT_TRUE(b.told.empty());
    EXPECT_EQ(b.state.from_angle(), 1.8849555f);
    EXPECT_EQ(b.state.to_angle(), 2.513274f);
    QSignalSpy angles(&b.state, &HueRangeState::from_angleChanged);
    const QPointF start = b.lowerThumb();
    mousePress(b.slider(), start);
    for (int step = 1; step <= 10; ++step) mouseMove(b.slider(), start - QPointF(3.6 * step, 0));
    ASSERT_FALSE(b.told.empty());
    // Each report reads the range before that step's write: one step behind.
    EXPECT_NE(b.told.back().first, b.state.range().lower);
    mouseRelease(b.slider(), start - QPointF(36, 0));
    EXPECT_NEAR(b.state.range().lower, 0.1, 1e-9);
    EXPECT_EQ(b.told.back(), std::make_pair(b.state.range().lower, b.state.range().upper));
    EXPECT_EQ(b.state.from_angle(), hueAngle(b.state.range().lower));
    EXPECT_EQ(b.state.to_angle(), hueAngle(0.4));
    EXPECT_EQ(angles.count(), int(b.told.size()));
}

TEST(HSVBoardTest, ANewBoardShowsTheKeptRangeAndAngles) {
    Board b;
    b.state.setRange({0.25, 0.5});
    b.board->rangeDidChange();
    HSVBoard again(&b.state, 82, 100, 93, {});
    again.adjustSize();
    EXPECT_EQ(again.slider()->configuration().range.get().lower, 0.25);
    EXPECT_EQ(b.state.from_angle(), hueAngle(0.25));
}

TEST(HSVBoardTest, TheRingIsDrawnInTheBrandColourOverThePicture) {
    Board b;
    b.state.setRange({0.25, 0.5});
    b.board->rangeDidChange();
    const QImage image = grabImage(b.board->picture());
    ASSERT_EQ(image.size(), QSize(212, 185));
    const QColor brand = QD_Color::qd_brand();
    // Along the arc's middle line (radius 77) inside the upper-left quarter.
    for (double degrees = 100; degrees <= 170; degrees += 10) {
        const double a = degrees * M_PI / 180;
        const QPoint p(int(std::lround(100 + 77 * std::cos(a))), int(std::lround(93 - 77 * std::sin(a))));
        EXPECT_TRUE(near(pixel(image, p), brand, 12)) << degrees;
    }
    // The lines: straight up and straight left from the centre.
    EXPECT_TRUE(near(pixel(image, {100, 50}), brand, 12));
    EXPECT_TRUE(near(pixel(image, {60, 93}), brand, 12));
    // Outside the range the hue picture shows (lower right: no ring).
    for (double degrees = 280; degrees <= 350; degrees += 10) {
        const double a = degrees * M_PI / 180;
        const QPoint p(int(std::lround(100 + 77 * std::cos(a))), int(std::lround(93 - 77 * std::sin(a))));
        EXPECT_FALSE(near(pixel(image, p), brand, 12)) << degrees;
    }
}

}  // namespace
