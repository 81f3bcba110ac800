// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderMath.h"

namespace velorin::ui {

// Converts between values, positions and fill lengths with functions that keep no changing state.
// Drawing goes from value to ratio to position; a drag goes back from position through ratio, step
// grid and clamp to a value. Range tracks place both ends separately before cutting to the track.
double boundsRatio(double value, Bounds bounds) {
    const double span = bounds.upper - bounds.lower;
    // The negated test also catches a NaN span, which span <= 0 would let through.
    if (!(span > 0)) return 0;
    const double ratio = (value - bounds.lower) / span;
    return std::isfinite(ratio) ? ratio : 0;
}

double positionOnTravel(double value, Bounds bounds, double start, double travel) {
    if (!(travel > 0)) return 0;
    const double position = start + travel * boundsRatio(value, bounds);
    return std::isfinite(position) ? position : 0;
}

double valueAtPosition(double position, double start, double travel, Bounds bounds, double step) {
    if (!(travel > 0)) return bounds.lower;
    const double ratio = (position - start) / travel;
    const double value = bounds.lower + (bounds.upper - bounds.lower) * ratio;
    // Clamping must follow snapping because the grid may miss the bounds: in 1...10 with step 4,
    // 10 snaps to 12 and is cut back to 10.
    return clampToBounds(snapToStep(value, step), bounds);
}

double verticalTrackValueAt(double y, double height, double thumbHeight, Bounds bounds, double step) {
    if (!(height - thumbHeight > 0)) return bounds.lower;
    // Snapping precedes the mirroring, so the result can lie off the grid: in 0...10 with step 3,
    // a press at the top gives 0, mirrored to 10.
    const double fromTop = valueAtPosition(y, thumbHeight / 2, height - thumbHeight, bounds, step);
    // lower + upper - c can land an ulp outside the bounds (0.1 + 0.2 - 0.1).
    return clampToBounds(bounds.lower + bounds.upper - fromTop, bounds);
}

const ValueTrackConfiguration& ValueTrackConfiguration::defaultConfiguration() {
    static const ValueTrackConfiguration configuration;
    return configuration;
}

const RangeTrackConfiguration& RangeTrackConfiguration::defaultConfiguration() {
    static const RangeTrackConfiguration configuration;
    return configuration;
}

const PointTrackConfiguration& PointTrackConfiguration::defaultConfiguration() {
    static const PointTrackConfiguration configuration;
    return configuration;
}

namespace {

double insideLength(double position, double length) {
    // A NaN would pass through std::max and std::min here, as both return their first argument
    // when the comparison fails.
    if (!(length > 0) || std::isnan(position)) return 0;
    return std::min(std::max(position, 0.0), length);
}

// upper position - lower position, 0 when negative or not a number.
double rawSpan(double lowerPos, double upperPos) {
    const double span = upperPos - lowerPos;
    return span >= 0 ? span : 0;
}

}  // namespace

double valueTrackFill(double length, double value, const ValueTrackConfiguration& c) {
    return insideLength(trackPosition(value, c.bounds, c.leadingOffset, c.trailingOffset, length), length);
}

double rangeTrackFillSpan(double length, double lower, double upper, double lo, double hi, double lowerLeading,
                          double lowerTrailing, double upperLeading, double upperTrailing) {
    const Bounds bounds{lo, hi};
    const double lowerPos = trackPosition(lower, bounds, lowerLeading, lowerTrailing, length);
    const double upperPos = trackPosition(upper, bounds, upperLeading, upperTrailing, length);
    // Cuts the difference, not each end: positions -10 and 30 on a length of 100 give 40, where
    // rangeTrackBand gives 30.
    return insideLength(rawSpan(lowerPos, upperPos), length);
}

TrackBand rangeTrackBand(double length, ClosedRange<double> range, const RangeTrackConfiguration& c) {
    const double lowerPos = trackPosition(range.lower, c.bounds, c.lowerLeadingOffset, c.lowerTrailingOffset, length);
    const double upperPos = trackPosition(range.upper, c.bounds, c.upperLeadingOffset, c.upperTrailingOffset, length);
    const double start = insideLength(lowerPos, length);
    // Built from the span rather than upperPos, so reversed positions such as 60 and 40 give an
    // empty band at 60.
    const double end = insideLength(lowerPos + rawSpan(lowerPos, upperPos), length);
    return {start, std::max(end - start, 0.0)};
}

ClosedRange<double> rangeAfterLowerDrag(ClosedRange<double> range, double value, bool pushesOtherThumb) {
    const double upper = std::isnan(range.upper) ? value : range.upper;
    // Dragging the lower end of 2...5 to 7 gives 7...7 with push and 5...5 without.
    if (pushesOtherThumb) return {value, std::max(upper, value)};
    return {std::min(value, upper), upper};
}

ClosedRange<double> rangeAfterUpperDrag(ClosedRange<double> range, double value, bool pushesOtherThumb) {
    const double lower = std::isnan(range.lower) ? value : range.lower;
    // Dragging the upper end of 2...5 to 1 gives 1...1 with push and 2...2 without.
    if (pushesOtherThumb) return {std::min(lower, value), value};
    return {lower, std::max(value, lower)};
}

SliderPoint pointThumbCentre(SliderPoint value, const PointTrackConfiguration& c, double width, double height,
                             double thumbWidth, double thumbHeight) {
    return {positionOnTravel(value.x, c.xBounds, thumbWidth / 2, width - thumbWidth),
            height - positionOnTravel(value.y, c.yBounds, thumbHeight / 2, height - thumbHeight)};
}

// Reverses pointThumbCentre up to snapping and clamping, given the same sizes and configuration.
SliderPoint pointAtPosition(SliderPoint position, const PointTrackConfiguration& c, double width, double height,
                            double thumbWidth, double thumbHeight) {
    // The y axis reads like a vertical value track: counted from the top, mirrored.
    return {horizontalValueAt(position.x, width, thumbWidth, c.xBounds, c.xStep),
            verticalTrackValueAt(position.y, height, thumbHeight, c.yBounds, c.yStep)};
}

}  // namespace velorin::ui
