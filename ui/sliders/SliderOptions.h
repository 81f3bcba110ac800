// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The option sets of the three slider kinds: bit sets over an int raw value
// with the usual set operations. Only bit 0 has a meaning in each:
// interactiveTrack (value and point sliders: the track takes drags too) and
// pushesOtherThumb (range sliders: a dragged thumb carries the other along).

namespace velorin::ui {

template <class Set>
struct OptionSet {
    int rawValue = 0;

    constexpr bool contains(Set other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr Set operator|(Set other) const { return Set{{rawValue | other.rawValue}}; }
    constexpr Set operator&(Set other) const { return Set{{rawValue & other.rawValue}}; }
    constexpr Set operator^(Set other) const { return Set{{rawValue ^ other.rawValue}}; }
    constexpr Set subtracting(Set other) const { return Set{{rawValue & ~other.rawValue}}; }
    constexpr bool operator==(const OptionSet&) const = default;
};

struct ValueSliderOptions : OptionSet<ValueSliderOptions> {
    static const ValueSliderOptions interactiveTrack;
    static const ValueSliderOptions defaultOptions;
};
inline constexpr ValueSliderOptions ValueSliderOptions::interactiveTrack{{1}};
inline constexpr ValueSliderOptions ValueSliderOptions::defaultOptions{{0}};

struct RangeSliderOptions : OptionSet<RangeSliderOptions> {
    static const RangeSliderOptions pushesOtherThumb;
    static const RangeSliderOptions defaultOptions;
};
inline constexpr RangeSliderOptions RangeSliderOptions::pushesOtherThumb{{1}};
inline constexpr RangeSliderOptions RangeSliderOptions::defaultOptions{{1}};

struct PointSliderOptions : OptionSet<PointSliderOptions> {
    static const PointSliderOptions interactiveTrack;
    static const PointSliderOptions defaultOptions;
};
inline constexpr PointSliderOptions PointSliderOptions::interactiveTrack{{1}};
inline constexpr PointSliderOptions PointSliderOptions::defaultOptions{{0}};

}  // namespace velorin::ui
