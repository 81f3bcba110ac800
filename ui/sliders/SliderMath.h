// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic of the slider family, free of Qt: where a thumb sits for a
// value, which value a pointer position means, how much of a track is filled,
// and how a dragged range end treats the other end.
//
// Positions are points along the slider's own area. A value maps to a
// position over a "travel": the stretch between the centre positions of the
// lowest and the highest value (the slider length less the thumb extents).
// Every value a drag writes is put on a grid of multiples of the step counted
// from 0 (halves away from zero) and clamped into the bounds, a result that is
// not a number becoming the lower bound. Nothing here returns a NaN or an
// infinity for finite inputs: empty bounds (lower = upper) draw at ratio 0
// and write the lower bound, and a travel of 0 or less (a slider not longer
// than its thumbs) puts thumbs at 0 and writes the lower bound.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace velorin::ui {

// A closed range lower...upper; callers keep lower <= upper.
template <class T>
struct ClosedRange {
    T lower{};
    T upper{};
    bool operator==(const ClosedRange&) const = default;
};

using Bounds = ClosedRange<double>;

struct SliderPoint {
    double x = 0;
    double y = 0;
    bool operator==(const SliderPoint&) const = default;
};

// The larger of `value` and the lower bound, then the smaller of that and the
// upper bound.
template <class T>
constexpr T clamped(const T& value, const ClosedRange<T>& range) {
    return std::min(std::max(value, range.lower), range.upper);
}

// step x (value / step rounded to the nearest whole number, halves away from
// zero). A zero step gives NaN, which clampToBounds turns into the lower bound.
inline double snapToStep(double value, double step) { return step * std::round(value / step); }

// `value` inside the bounds; NaN becomes the lower bound.
inline double clampToBounds(double value, Bounds bounds) {
    if (std::isnan(value)) return bounds.lower;
    return std::min(std::max(value, bounds.lower), bounds.upper);
}

// Where `value` lies between the bounds, as a fraction (not clamped: a value
// outside the bounds gives a fraction outside 0...1). Empty bounds and
// non-finite results give 0.
double boundsRatio(double value, Bounds bounds);

// The position of `value` on a travel that starts at `start`: start + travel x
// ratio when travel > 0, else 0.
double positionOnTravel(double value, Bounds bounds, double start, double travel);

// The value a position means: ratio (position - start) / travel, the value at
// that ratio, snapped to the step grid and clamped. A travel of 0 or less, or
// empty bounds, gives the lower bound.
double valueAtPosition(double position, double start, double travel, Bounds bounds, double step);

// --- Value sliders ----------------------------------------------------------

// Centre x of the thumb of a horizontal value slider W wide with a thumb tw
// wide: tw / 2 + (W - tw) x ratio, or 0 when W <= tw.
inline double valueThumbCentreX(double value, Bounds bounds, double width, double thumbWidth) {
    return positionOnTravel(value, bounds, thumbWidth / 2, width - thumbWidth);
}

// The value at position x of a horizontal value slider.
inline double horizontalValueAt(double x, double width, double thumbWidth, Bounds bounds, double step) {
    return valueAtPosition(x, thumbWidth / 2, width - thumbWidth, bounds, step);
}

// Centre y of the thumb of a vertical value slider H high with a thumb th
// high: H - p, where p = th / 2 + (H - th) x ratio (0 when H <= th) is the
// distance above the bottom edge.
inline double verticalValueThumbCentreY(double value, Bounds bounds, double height, double thumbHeight) {
    return height - positionOnTravel(value, bounds, thumbHeight / 2, height - thumbHeight);
}

// The value at distance q above the bottom edge of a vertical value slider
// (what a thumb drag writes).
inline double verticalValueAt(double q, double height, double thumbHeight, Bounds bounds, double step) {
    return valueAtPosition(q, thumbHeight / 2, height - thumbHeight, bounds, step);
}

// What a press at y on the track of a vertical value slider writes: the value
// counted from the top, mirrored within the bounds (lower + upper - c). A
// slider not higher than its thumb writes the lower bound.
double verticalTrackValueAt(double y, double height, double thumbHeight, Bounds bounds, double step);

// --- Tracks -----------------------------------------------------------------

// What a value track is told besides the value.
struct ValueTrackConfiguration {
    Bounds bounds{0, 1};
    double leadingOffset = 0;   // length at the start that the values do not cover
    double trailingOffset = 0;  // the same at the end

    ValueTrackConfiguration() = default;
    ValueTrackConfiguration(Bounds b, double leading, double trailing)
        : bounds(b), leadingOffset(leading), trailingOffset(trailing) {}
    // Both offsets `offset`.
    ValueTrackConfiguration(Bounds b, double offset) : ValueTrackConfiguration(b, offset, offset) {}

    static const ValueTrackConfiguration& defaultConfiguration();
    bool operator==(const ValueTrackConfiguration&) const = default;
};

// What a range track is told besides the range: the offsets of the lower and
// of the upper value's positions.
struct RangeTrackConfiguration {
    Bounds bounds{0, 1};
    double lowerLeadingOffset = 0;
    double lowerTrailingOffset = 0;
    double upperLeadingOffset = 0;
    double upperTrailingOffset = 0;

    RangeTrackConfiguration() = default;
    RangeTrackConfiguration(Bounds b, double lowerLeading, double lowerTrailing, double upperLeading,
                            double upperTrailing)
        : bounds(b), lowerLeadingOffset(lowerLeading), lowerTrailingOffset(lowerTrailing),
          upperLeadingOffset(upperLeading), upperTrailingOffset(upperTrailing) {}
    // Two thumbs of extents `lowerOffset` (a) and `upperOffset` (b) along the
    // track: the lower value runs from a / 2 to L - b - a / 2, the upper one
    // from a + b / 2 to L - b / 2, so the thumbs touch but never overlap.
    RangeTrackConfiguration(Bounds b, double lowerOffset, double upperOffset)
        : RangeTrackConfiguration(b, lowerOffset / 2, upperOffset + lowerOffset / 2, lowerOffset + upperOffset / 2,
                                  upperOffset / 2) {}
    // Both thumbs `offset` long.
    RangeTrackConfiguration(Bounds b, double offset) : RangeTrackConfiguration(b, offset, offset) {}

    static const RangeTrackConfiguration& defaultConfiguration();
    bool operator==(const RangeTrackConfiguration&) const = default;
};

// What a point track is told besides the point.
struct PointTrackConfiguration {
    Bounds xBounds{0, 1};
    double xStep = 0;
    Bounds yBounds{0, 1};
    double yStep = 0;

    static const PointTrackConfiguration& defaultConfiguration();
    bool operator==(const PointTrackConfiguration&) const = default;
};

// pos(v) on a track of length L: lead + (L - lead - trail) x ratio when
// L > lead + trail, else 0. Not clamped.
inline double trackPosition(double value, Bounds bounds, double lead, double trail, double length) {
    return positionOnTravel(value, bounds, lead, length - lead - trail);
}

// The filled length of a value track: pos(value), kept inside 0...L.
double valueTrackFill(double length, double value, const ValueTrackConfiguration& configuration);

// The filled length of a range track: upper position - lower position when
// that is 0 or more, else 0 (also for a difference that is not a number),
// kept inside 0...L.
double rangeTrackFillSpan(double length, double lower, double upper, double lo, double hi, double lowerLeading,
                          double lowerTrailing, double upperLeading, double upperTrailing);

// The part of a range track to fill, from `start` for `length`, cut to 0...L.
struct TrackBand {
    double start = 0;
    double length = 0;
};
TrackBand rangeTrackBand(double length, ClosedRange<double> range, const RangeTrackConfiguration& configuration);

// --- Range sliders ----------------------------------------------------------

// Thumb extents along the axis: lower thumb a, upper thumb b.
struct RangeThumbExtents {
    double lower = 0;
    double upper = 0;
};

// Horizontal: the lower thumb's centre travels from a / 2 to W - b - a / 2,
// the upper one's from a + b / 2 to W - b / 2; both sit at 0 when W <= a + b.
inline double rangeLowerCentre(double value, Bounds bounds, double length, RangeThumbExtents e) {
    return positionOnTravel(value, bounds, e.lower / 2, length - e.lower - e.upper);
}
inline double rangeUpperCentre(double value, Bounds bounds, double length, RangeThumbExtents e) {
    return positionOnTravel(value, bounds, e.lower + e.upper / 2, length - e.lower - e.upper);
}
inline double rangeLowerValueAt(double position, double length, RangeThumbExtents e, Bounds bounds, double step) {
    return valueAtPosition(position, e.lower / 2, length - e.lower - e.upper, bounds, step);
}
inline double rangeUpperValueAt(double position, double length, RangeThumbExtents e, Bounds bounds, double step) {
    return valueAtPosition(position, e.lower + e.upper / 2, length - e.lower - e.upper, bounds, step);
}
// Vertical styles use the same travels measured up from the bottom edge: a
// thumb centre sits at y = H - d, and a pointer at y with the grab offset o
// means d = H - (y - o).

// The range written when the lower end is dragged to `value`: with push,
// value...max(upper, value); without, min(value, upper)...upper. An other end
// that is not a number is taken as `value`.
ClosedRange<double> rangeAfterLowerDrag(ClosedRange<double> range, double value, bool pushesOtherThumb);
// The same for the upper end: with push, min(lower, value)...value; without,
// lower...max(value, lower).
ClosedRange<double> rangeAfterUpperDrag(ClosedRange<double> range, double value, bool pushesOtherThumb);

// --- Point sliders ----------------------------------------------------------

// The thumb centre of a point slider W x H with a thumb tw x th; y points up
// (yLo at the bottom): cx = tw / 2 + (W - tw) x rx (0 when W <= tw), cy = H -
// (th / 2 + (H - th) x ry) (H when H <= th).
SliderPoint pointThumbCentre(SliderPoint value, const PointTrackConfiguration& c, double width, double height,
                             double thumbWidth, double thumbHeight);

// The point a position (px, py) means: each axis on its own grid and bounds,
// y mirrored (py grows downward). An axis not longer than the thumb writes
// its lower bound.
SliderPoint pointAtPosition(SliderPoint position, const PointTrackConfiguration& c, double width, double height,
                            double thumbWidth, double thumbHeight);

// --- Integers ---------------------------------------------------------------

// `value` as I, rounded toward zero; nothing for NaN; values beyond I's range
// become its nearest limit (the conversion itself would be undefined).
template <std::integral I>
std::optional<I> integerTowardZero(double value) {
    if (std::isnan(value)) return std::nullopt;
    // 2^digits is the first whole number above I's maximum, exact in a double;
    // -2^digits is a signed type's minimum, also exact.
    const double above = std::ldexp(1.0, std::numeric_limits<I>::digits);
    const double truncated = std::trunc(value);
    if (truncated >= above) return std::numeric_limits<I>::max();
    if (truncated <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    return static_cast<I>(truncated);
}

}  // namespace velorin::ui
