// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace velorin::media {

// Result codes of buffer and pool operations. The numbers follow the values
// that callers log and compare, so keep them stable.
enum class Status : int32_t {
    success = 0,
    error = -6660,
    invalidArgument = -6661,
    allocationFailed = -6662,
    unsupported = -6663,
    invalidPixelFormat = -6680,
    invalidSize = -6681,
    wouldExceedAllocationThreshold = -6689,
    poolAllocationFailed = -6690,
    invalidPoolAttributes = -6691,
};

inline int32_t code(Status s) { return static_cast<int32_t>(s); }

}  // namespace velorin::media
