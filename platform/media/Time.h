// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rational media time (value / timescale) and the host clock.

#include <cstdint>
#include <ctime>

namespace velorin::media {

struct Time {
    enum Flags : uint32_t { valid = 1u << 0, positiveInfinity = 1u << 2, negativeInfinity = 1u << 3, indefinite = 1u << 4 };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;

    static constexpr Time make(int64_t value, int32_t timescale) {
        return timescale > 0 ? Time{value, timescale, valid} : Time{};
    }
    static constexpr Time invalid() { return Time{}; }
    static constexpr Time zero() { return make(0, 1); }
    static Time fromSeconds(double seconds, int32_t timescale);

    constexpr bool isValid() const { return (flags & valid) != 0 && timescale > 0; }
    double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }
    // The same instant in another timescale, rounded to the nearest tick.
    Time convertScale(int32_t newTimescale) const;

    friend Time operator+(Time a, Time b);
    friend Time operator-(Time a, Time b);
    // Compares instants; invalid times compare equal to each other and below valid ones.
    friend int compare(Time a, Time b);
    friend bool operator==(Time a, Time b) { return compare(a, b) == 0; }
    friend bool operator<(Time a, Time b) { return compare(a, b) < 0; }
    friend bool operator<=(Time a, Time b) { return compare(a, b) <= 0; }
    friend bool operator>(Time a, Time b) { return compare(a, b) > 0; }
};

struct SampleTimingInfo {
    Time duration;
    Time presentationTimeStamp;
    Time decodeTimeStamp;
};

// The host clock: CLOCK_MONOTONIC in every process, so times cross processes.
namespace host {
constexpr int32_t timescale = 1'000'000'000;
inline int64_t nowNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
inline Time now() { return Time::make(nowNanos(), timescale); }
}  // namespace host

}  // namespace velorin::media
