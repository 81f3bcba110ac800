// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/Time.h"

#include <cmath>
#include <numeric>

namespace velorin::media {

// Does arithmetic on times held as a whole number of ticks and a timescale in ticks per second.
// Sums and differences first bring both sides to a common scale, and an invalid operand makes the
// result invalid.
Time Time::fromSeconds(double seconds, int32_t timescale) {
    if (timescale <= 0 || !std::isfinite(seconds)) return invalid();
    return make(static_cast<int64_t>(std::llround(seconds * timescale)), timescale);
}

Time Time::convertScale(int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) return invalid();
    if (newTimescale == timescale) return *this;
    // The product can exceed 64 bits, hence the wider type.
    const __int128 scaled = static_cast<__int128>(value) * newTimescale;
    const __int128 half = timescale / 2;
    // Division truncates towards zero, so half is added or subtracted by sign: at scale 2, 1 and
    // -1 become 1 and -1 at scale 1.
    const __int128 q = scaled >= 0 ? (scaled + half) / timescale : (scaled - half) / timescale;
    return make(static_cast<int64_t>(q), newTimescale);
}

namespace {
int32_t commonScale(int32_t a, int32_t b) {
    const int64_t l = std::lcm<int64_t>(a, b);
    // 44100 and 48000 meet exactly at 7056000. Past the limit the larger scale is used and
    // conversion may round.
    return l <= 1'000'000'000 ? static_cast<int32_t>(l) : std::max(a, b);
}
}  // namespace

Time operator+(Time a, Time b) {
    if (!a.isValid() || !b.isValid()) return Time::invalid();
    const int32_t s = commonScale(a.timescale, b.timescale);
    return Time::make(a.convertScale(s).value + b.convertScale(s).value, s);
}

Time operator-(Time a, Time b) {
    if (!a.isValid() || !b.isValid()) return Time::invalid();
    const int32_t s = commonScale(a.timescale, b.timescale);
    return Time::make(a.convertScale(s).value - b.convertScale(s).value, s);
}

int compare(Time a, Time b) {
    // An invalid time sorts before a valid one, and two invalid times compare equal.
    if (!a.isValid() || !b.isValid()) return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);
    const __int128 l = static_cast<__int128>(a.value) * b.timescale;
    const __int128 r = static_cast<__int128>(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

}  // namespace velorin::media
