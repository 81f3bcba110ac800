// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Media times as unsigned host nanoseconds, the unit of stream time stamps.

#include <cstdint>
#include <optional>

#include "platform/media/Time.h"

namespace velorin {

// Seconds x 1 000 000 000, truncated toward zero. Nothing for a time that is
// invalid, negative or beyond 64 bits.
inline std::optional<uint64_t> hostNanoseconds(media::Time time) {
    if (!time.isValid() || time.value < 0) return std::nullopt;
    const unsigned __int128 nanos = static_cast<unsigned __int128>(time.value) * 1'000'000'000u /
                                    static_cast<unsigned __int128>(time.timescale);
    if (nanos > UINT64_MAX) return std::nullopt;
    return static_cast<uint64_t>(nanos);
}

inline uint64_t hostNowNanoseconds() { return static_cast<uint64_t>(media::host::nowNanos()); }

}  // namespace velorin
