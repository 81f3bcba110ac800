// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the units that come before a picture announce it as a recovery
// point (an SEI message of payload type 6): a picture a decoder can start
// from without the pictures before it, as from an IDR, in a stream that
// refreshes its pictures gradually instead. It reads the SEI message headers
// only, within the bytes given, and does no I/O.

#include <cstdint>
#include <span>

namespace velorin {

// `units`: NAL units each behind a 4-byte big-endian length.
bool holdsRecoveryPoint(std::span<const uint8_t> units);

}  // namespace velorin
