// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>

#include "ui/sliders/SliderMath.h"

using namespace velorin::ui;

namespace {

// Checks the slider arithmetic without any widget: positions turned into values, values into thumb
// centres, the filled parts of tracks, and the rules for ranges and points. Two tables pair a
// named callable with the number it must give, and a loop under each table evaluates the rows. The
// remaining tests sweep a position across a slider and gather the results in a set, or compare
// integer conversions directly. The tests share constants but no changing state, so they can run
// in any order.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Infinity and NaN go in as positions, values and range ends. The expected results are finite: a
// drawing falls back to ratio 0, a written value to a bound.
constexpr double inf = std::numeric_limits<double>::infinity();
// With width 200 and thumb 27 the thumb's centre travels 200 - 27 = 173 points, so one unit of
// these bounds is 1.73 points.
const Bounds percent{0, 100};

// One table row. The computation is a callable and not a finished number, so it runs inside the
// checking loop, where a failure can be reported under the row's name.
struct Case {
    const char* name;
    std::function<double()> actual;
    double expected;
};

}  // namespace

// A position becomes a value by taking off half the thumb, dividing by the travel, scaling to the
// bounds, then snapping and clamping. For 113.5 that is (113.5 - 13.5) / 173 = 0.578, or 57.8,
// which snaps to 58. The way back gives 13.5 + 0.58 * 173 = 113.84, so a pressed point and the
// resulting centre can differ by up to half a step. The vertical forms count from the bottom: 200
// - 113.84 = 86.16.
TEST(SliderMathTest, WorkedExamplesAndEdges) {
    // Range tracks place their two ends by separate offsets. A thumb width of 27 gives 13.5 and
    // 40.5 for the lower end, 40.5 and 13.5 for the upper, leaving 146 points of travel. Ratio
    // 0.25 lands at 13.5 + 36.5 = 50 and ratio 0.75 at 40.5 + 109.5 = 150, hence a band of 100.
    // With widths 20 and 10 the lower trailing offset is 10 + 10 = 20 and the upper leading one 20
    // + 5 = 25: half the own thumb plus the whole of the other.
    const Case cases[] = {
        // Horizontal value style: W 200, thumb 27, 0...100 step 1.
        {"track press 113.5 gives 58", [] { return horizontalValueAt(113.5, 200, 27, percent, 1); }, 58},
        {"centre of 58", [] { return valueThumbCentreX(58, percent, 200, 27); }, 113.84},
        {"drag far left stops at the bound", [] { return horizontalValueAt(-500, 200, 27, percent, 1); }, 0},
        {"drag far right stops at the bound", [] { return horizontalValueAt(900, 200, 27, percent, 1); }, 100},
        {"centre at the lower bound", [] { return valueThumbCentreX(0, percent, 200, 27); }, 13.5},
        {"centre at the upper bound", [] { return valueThumbCentreX(100, percent, 200, 27); }, 186.5},
        {"centre beyond the bounds is not clamped", [] { return valueThumbCentreX(150, percent, 200, 27); }, 273},
        // Vertical value style: H 200.
        {"vertical centre y of 58", [] { return verticalValueThumbCentreY(58, percent, 200, 27); }, 86.16},
        {"vertical track press 86.5 gives 58", [] { return verticalTrackValueAt(86.5, 200, 27, percent, 1); }, 58},
        {"vertical thumb drag to 70 with offset 3.84",
         [] { return verticalValueAt(200 - (70 - (90 - 86.16)), 200, 27, percent, 1); }, 70},
        {"vertical track top of 10...20", [] { return verticalTrackValueAt(13.5, 200, 27, {10, 20}, 1); }, 20},
        {"vertical track bottom of 10...20", [] { return verticalTrackValueAt(186.5, 200, 27, {10, 20}, 1); }, 10},
        {"short vertical slider: thumb on the bottom edge",
         [] { return verticalValueThumbCentreY(50, percent, 20, 27); }, 20},
        // Tracks.
        {"value track fill", [] { return valueTrackFill(200, 58, ValueTrackConfiguration(percent, 13.5)); }, 113.84},
        {"value track fill at the lower bound",
         [] { return valueTrackFill(200, 0, ValueTrackConfiguration(percent, 10, 20)); }, 10},
        {"value track fill at the upper bound",
         [] { return valueTrackFill(200, 100, ValueTrackConfiguration(percent, 10, 20)); }, 180},
        {"value track fill kept inside the length",
         [] { return valueTrackFill(200, 150, ValueTrackConfiguration(percent, 13.5)); }, 200},
        {"value track not longer than its offsets",
         [] { return valueTrackFill(27, 50, ValueTrackConfiguration(percent, 13.5)); }, 0},
        {"range band start", [] { return rangeTrackBand(200, {0.25, 0.75}, {{0, 1}, 27.0}).start; }, 50},
        {"range band length", [] { return rangeTrackBand(200, {0.25, 0.75}, {{0, 1}, 27.0}).length; }, 100},
        {"range span", [] { return rangeTrackFillSpan(200, 0.25, 0.75, 0, 1, 13.5, 40.5, 40.5, 13.5); }, 100},
        {"range span of equal ends", [] { return rangeTrackFillSpan(200, 0.5, 0.5, 0, 1, 0, 0, 0, 0); }, 0},
        {"equal ends between thumbs: the thumbs touch",
         [] { return rangeTrackFillSpan(200, 0.5, 0.5, 0, 1, 13.5, 40.5, 40.5, 13.5); }, 27},
        {"negative range span", [] { return rangeTrackFillSpan(200, 0.5, 0.5, 0, 1, 0, 0, 0, 100); }, 0},
        {"default range track fills everything",
         [] { return rangeTrackBand(200, {0, 1}, RangeTrackConfiguration::defaultConfiguration()).length; }, 200},
        {"default value track fills nothing",
         [] { return valueTrackFill(200, 0, ValueTrackConfiguration::defaultConfiguration()); }, 0},
        // Grid and clamping.
        {"2.5 rounds away from zero", [] { return snapToStep(2.5, 1); }, 3},
        {"-2.5 rounds away from zero", [] { return snapToStep(-2.5, 1); }, -3},
        {"step 0 writes the lower bound", [] { return horizontalValueAt(150, 200, 27, {10, 20}, 0); }, 10},
        {"step 0 on a vertical track writes the upper bound",
         [] { return verticalTrackValueAt(50, 200, 27, {10, 20}, 0); }, 20},
        {"clamp of NaN is the lower bound", [] { return clampToBounds(notANumber, {3, 4}); }, 3},
        {"clamped -3", [] { return clamped(-3, ClosedRange<int>{0, 10}); }, 0},
        {"clamped 12", [] { return clamped(12, ClosedRange<int>{0, 10}); }, 10},
        {"clamped 4", [] { return clamped(4, ClosedRange<int>{0, 10}); }, 4},
        // Constructors.
        {"offset 20: lower leading", [] { return RangeTrackConfiguration({0, 1}, 20.0).lowerLeadingOffset; }, 10},
        {"offset 20: lower trailing", [] { return RangeTrackConfiguration({0, 1}, 20.0).lowerTrailingOffset; }, 30},
        {"offset 20: upper leading", [] { return RangeTrackConfiguration({0, 1}, 20.0).upperLeadingOffset; }, 30},
        {"offset 20: upper trailing", [] { return RangeTrackConfiguration({0, 1}, 20.0).upperTrailingOffset; }, 10},
        {"20, 10: lower leading", [] { return RangeTrackConfiguration({0, 1}, 20.0, 10.0).lowerLeadingOffset; }, 10},
        {"20, 10: lower trailing", [] { return RangeTrackConfiguration({0, 1}, 20.0, 10.0).lowerTrailingOffset; }, 20},
        {"20, 10: upper leading", [] { return RangeTrackConfiguration({0, 1}, 20.0, 10.0).upperLeadingOffset; }, 25},
        {"20, 10: upper trailing", [] { return RangeTrackConfiguration({0, 1}, 20.0, 10.0).upperTrailingOffset; }, 5},
        {"value offset 5: leading", [] { return ValueTrackConfiguration({0, 1}, 5).leadingOffset; }, 5},
        {"value offset 5: trailing", [] { return ValueTrackConfiguration({0, 1}, 5).trailingOffset; }, 5},
        // Faults: no division by zero, nothing that is not a number.
        {"slider not wider than its thumb: centre 0", [] { return valueThumbCentreX(50, percent, 27, 27); }, 0},
        {"narrower than its thumb: centre 0", [] { return valueThumbCentreX(50, percent, 20, 27); }, 0},
        {"not wider than its thumb: a drag writes lo", [] { return horizontalValueAt(20, 27, 27, {5, 9}, 1); }, 5},
        {"not higher than its thumb: a track press writes lo",
         [] { return verticalTrackValueAt(10, 20, 27, {5, 9}, 1); }, 5},
        {"empty bounds draw at ratio 0", [] { return valueThumbCentreX(7, {7, 7}, 200, 27); }, 13.5},
        {"empty bounds write lo", [] { return horizontalValueAt(150, 200, 27, {7, 7}, 2); }, 7},
        {"empty bounds fill the leading offset",
         [] { return valueTrackFill(200, 7, ValueTrackConfiguration({7, 7}, 13.5)); }, 13.5},
        {"NaN value draws at ratio 0", [] { return valueThumbCentreX(notANumber, percent, 200, 27); }, 13.5},
        {"infinite value draws at ratio 0", [] { return valueThumbCentreX(inf, percent, 200, 27); }, 13.5},
        {"NaN value fills from the start", [] { return valueTrackFill(200, notANumber, ValueTrackConfiguration()); }, 0},
        {"a NaN lower end sits at ratio 0", [] { return rangeTrackFillSpan(200, notANumber, 0.5, 0, 1, 0, 0, 0, 0); }, 100},
        {"NaN position writes lo", [] { return horizontalValueAt(notANumber, 200, 27, percent, 1); }, 0},
    };
    // The lambdas run here, one by one. EXPECT does not stop the test, so a wrong row leaves the
    // later rows still checked.
    for (const Case& c : cases) {
        const double v = c.actual();
        // Finiteness has its own check, so a division by zero shows up as such and not just as a
        // wrong number.
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        // A small tolerance is needed because numbers such as 113.84 have no exact binary form.
        EXPECT_NEAR(v, c.expected, 1e-9) << c.name;
    }
}

// The grid is counted from zero and not from the lower bound: step 2 in 1...10 gives 2, 4, 6, 8
// and 10. The extra 1 is a clamped 0, from positions left of 13.5 where the raw value is below 1.
// At 13.5 itself the raw value is 1, and 1 / 2 rounds away from zero to give 2. This depends on
// snapping first and clamping afterwards.
TEST(SliderMathTest, GridFromZeroReachesOnlyItsPoints) {
    std::set<double> reached;
    // The sweep runs well past both ends, since the lower bound is reached only from beyond the
    // travel. Steps of 0.25 are exact in binary, so the position gathers no rounding error.
    for (double x = -50; x <= 250; x += 0.25) reached.insert(horizontalValueAt(x, 200, 27, {1, 10}, 2));
    // Comparing whole sets shows two things at once: the listed points are all reached, and
    // nothing between them is.
    EXPECT_EQ(reached, (std::set<double>{1, 2, 4, 6, 8, 10}));
}

// The conversion cuts off the fraction and saturates at the limits of the target type. A plain
// cast of an out-of-range double to an integer is undefined behaviour in C++, so the limits have
// to be tested before casting.
TEST(SliderMathTest, IntegerWriteTowardZero) {
    EXPECT_EQ(integerTowardZero<int>(42.9), 42);
    EXPECT_EQ(integerTowardZero<int>(-42.9), -42);
    // Cutting toward zero gives 0 here, where rounding down would give -1.
    EXPECT_EQ(integerTowardZero<int>(-0.5), 0);
    EXPECT_EQ(integerTowardZero<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(integerTowardZero<int>(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(integerTowardZero<int>(inf), std::numeric_limits<int>::max());
    // NaN has no nearest integer, so the result is an empty optional and the caller has to decide
    // what to do without a number.
    EXPECT_EQ(integerTowardZero<int>(notANumber), std::nullopt);
    EXPECT_EQ(integerTowardZero<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
    // This lies just above the 64-bit maximum of about 9.22e18, close to the limit where 1e300 is
    // far from it.
    EXPECT_EQ(integerTowardZero<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    // The narrow unsigned type saturates as well: 300 becomes 255, where wrapping would give 44.
    EXPECT_EQ(integerTowardZero<std::uint8_t>(300), 255);
    EXPECT_EQ(integerTowardZero<std::uint8_t>(-3), 0);
}

TEST(SliderMathTest, RangeVerticalRangeAndPointExamples) {
    // Two thumbs of 27 take 54 of the 254 points and leave a travel of 200, so one unit of 0...100
    // is 2 points. The lower centre starts at 13.5, the upper at 27 + 13.5 = 40.5.
    const RangeThumbExtents e{27, 27};
    // The lower centre is 13.5 + 20 * 2 = 53.5 and the upper 40.5 + 60 * 2 = 160.5.
    const ClosedRange<double> r{20, 60};
    using Range = ClosedRange<double>;
    // Both axes have the same bounds and step, so differing x and y results come from the position
    // and from y counting upward.
    const PointTrackConfiguration square{percent, 1, percent, 1};
    // Drag rows subtract the grab offset by hand. A press at 50 on the centre 53.5 has offset
    // -3.5, so moving to 90 puts the centre at 93.5, and (93.5 - 13.5) / 200 gives 40. In a point
    // slider y is measured from the bottom: at y 50 it is (150 - 13.5) / 173 = 0.789, so 79. The
    // lambdas capture the locals above by reference, which holds because the loop runs in the same
    // scope.
    const Case cases[] = {
        // Horizontal range: W 254, 0...100 step 1, 20...60.
        {"xL", [&] { return rangeLowerCentre(r.lower, percent, 254, e); }, 53.5},
        {"xU", [&] { return rangeUpperCentre(r.upper, percent, 254, e); }, 160.5},
        {"press 50 to 90 gives 40", [&] { return rangeLowerValueAt(90 - (50 - 53.5), 254, e, percent, 1); }, 40},
        {"on to 200 gives 95", [&] { return rangeLowerValueAt(200 + 3.5, 254, e, percent, 1); }, 95},
        {"upper far past the end", [&] { return rangeUpperValueAt(900, 254, e, percent, 1); }, 100},
        {"lower far before the start", [&] { return rangeLowerValueAt(-900, 254, e, percent, 1); }, 0},
        {"both at 0 when W <= lw + uw (lower)", [&] { return rangeLowerCentre(50, percent, 54, e); }, 0},
        {"both at 0 when W <= lw + uw (upper)", [&] { return rangeUpperCentre(50, percent, 40, e); }, 0},
        {"empty bounds: lower at ratio 0", [&] { return rangeLowerCentre(5, {5, 5}, 254, e); }, 13.5},
        {"empty bounds write lo", [&] { return rangeUpperValueAt(200, 254, e, {5, 5}, 1); }, 5},
        {"no travel writes lo", [&] { return rangeUpperValueAt(30, 50, e, {5, 9}, 1); }, 5},
        {"step 0 writes lo", [&] { return rangeUpperValueAt(200, 254, e, percent, 0); }, 0},
        // Vertical range: H 254; centres y = H - d, and d = H - (y - offset).
        {"vertical lower centre y", [&] { return 254 - rangeLowerCentre(r.lower, percent, 254, e); }, 200.5},
        {"vertical upper centre y", [&] { return 254 - rangeUpperCentre(r.upper, percent, 254, e); }, 93.5},
        {"vertical press 204 to 164 gives 40",
         [&] { return rangeLowerValueAt(254 - (164 - (204 - 200.5)), 254, e, percent, 1); }, 40},
        {"vertical on to 54 gives 95", [&] { return rangeLowerValueAt(254 - (54 - 3.5), 254, e, percent, 1); }, 95},
        {"short vertical area: bottom edge", [&] { return 40 - rangeLowerCentre(50, percent, 40, e); }, 40},
        // Point: 200 x 200, thumb 27 x 27, both 0...100 step 1.
        {"track (113.5, 50) x", [&] { return pointAtPosition({113.5, 50}, square, 200, 200, 27, 27).x; }, 58},
        {"track (113.5, 50) y", [&] { return pointAtPosition({113.5, 50}, square, 200, 200, 27, 27).y; }, 79},
        {"centre of (58, 79) x", [&] { return pointThumbCentre({58, 79}, square, 200, 200, 27, 27).x; }, 113.84},
        {"centre of (58, 79) y", [&] { return pointThumbCentre({58, 79}, square, 200, 200, 27, 27).y; }, 49.83},
        {"top-left corner x", [&] { return pointAtPosition({13.5, 13.5}, square, 200, 200, 27, 27).x; }, 0},
        {"top-left corner y", [&] { return pointAtPosition({13.5, 13.5}, square, 200, 200, 27, 27).y; }, 100},
        {"bottom-right corner x", [&] { return pointAtPosition({186.5, 186.5}, square, 200, 200, 27, 27).x; }, 100},
        {"bottom-right corner y", [&] { return pointAtPosition({186.5, 186.5}, square, 200, 200, 27, 27).y; }, 0},
        {"y 10...20 at the top",
         [&] { return pointAtPosition({50, 13.5}, {percent, 1, {10, 20}, 1}, 200, 200, 27, 27).y; }, 20},
        {"y 10...20 at the bottom",
         [&] { return pointAtPosition({50, 186.5}, {percent, 1, {10, 20}, 1}, 200, 200, 27, 27).y; }, 10},
        {"step 0: xLo", [&] { return pointAtPosition({150, 30}, {{3, 9}, 0, {4, 8}, 0}, 200, 200, 27, 27).x; }, 3},
        {"step 0: yHi", [&] { return pointAtPosition({150, 30}, {{3, 9}, 0, {4, 8}, 0}, 200, 200, 27, 27).y; }, 8},
        {"no taller than the thumb: centre on the bottom edge",
         [&] { return pointThumbCentre({50, 50}, square, 200, 20, 27, 27).y; }, 20},
        {"no wider than the thumb: centre on the left edge",
         [&] { return pointThumbCentre({50, 50}, square, 20, 200, 27, 27).x; }, 0},
        {"no taller than the thumb writes yLo",
         [&] { return pointAtPosition({50, 10}, {percent, 1, {4, 8}, 1}, 200, 20, 27, 27).y; }, 4},
    };
    for (const Case& c : cases) {
        const double v = c.actual();
        EXPECT_TRUE(std::isfinite(v)) << c.name;
        EXPECT_NEAR(v, c.expected, 1e-9) << c.name;
    }
    // The push and stop rules, both thumbs, both ways.
    EXPECT_EQ(rangeAfterLowerDrag({20, 60}, 40, true), (Range{40, 60}));
    // Without pushing, the dragged end stops at the other one: 95 is cut to 60 and the range
    // closes up without crossing.
    EXPECT_EQ(rangeAfterLowerDrag({40, 60}, 95, false), (Range{60, 60}));
    // With pushing, the other end is carried along to 95, so lower <= upper still holds.
    EXPECT_EQ(rangeAfterLowerDrag({40, 60}, 95, true), (Range{95, 95}));
    EXPECT_EQ(rangeAfterUpperDrag({40, 60}, 30, false), (Range{40, 40}));
    EXPECT_EQ(rangeAfterUpperDrag({40, 60}, 30, true), (Range{30, 30}));
    EXPECT_EQ(rangeAfterUpperDrag({40, 60}, 70, false), (Range{40, 70}));
    // Comparisons with NaN are false, so an ordinary order check would let the bad upper end
    // through. The expected result replaces it with the dragged value.
    EXPECT_EQ(rangeAfterLowerDrag({40, notANumber}, 50, true), (Range{50, 50})) << "no NaN end is written";
}

// Upper bound 10 is not a multiple of 3. At the end of the travel the raw value is 10, which snaps
// back to 9.
TEST(SliderMathTest, RangeGridsFromZero) {
    const RangeThumbExtents e{27, 27};
    std::set<double> within, beyond, odd;
    // The lower thumb's travel on W 254 runs from 13.5 to 213.5.
    for (double x = 13.5; x <= 213.5; x += 0.25) within.insert(rangeLowerValueAt(x, 254, e, {0, 10}, 3));
    // From 213.5 on the raw value goes above 10. At 223.5 it is 10.5, which snaps to 12 and is
    // clamped to 10.
    for (double x = 213.5; x <= 300; x += 0.25) beyond.insert(rangeLowerValueAt(x, 254, e, {0, 10}, 3));
    // The upper thumb's travel starts at 40.5. Left of that the raw value is below 1, snaps to 0
    // or less and is clamped to 1.
    for (double x = -50; x <= 300; x += 0.25) odd.insert(rangeUpperValueAt(x, 254, e, {1, 10}, 2));
    EXPECT_EQ(within, (std::set<double>{0, 3, 6, 9}));
    // Membership is tested instead of equality because the first positions of this sweep still
    // give 9.
    EXPECT_TRUE(beyond.count(10)) << "10 only past the end (12 clamped)";
    EXPECT_EQ(odd, (std::set<double>{1, 2, 4, 6, 8, 10}));
}
