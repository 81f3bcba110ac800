// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace velorin::codec {

// Result codes of format descriptions and decompression sessions. Callers log
// them as numbers, so the values stay fixed.
enum class CodecStatus : int32_t {
    success = 0,
    invalidFormatDescription = -12710,  // parameter sets missing, malformed or refused
    parameterError = -12902,
    invalidSession = -12903,           // the session was invalidated
    allocationFailed = -12904,
    decoderNotAvailable = -12906,
    badData = -12909,                  // the decoder refused the unit
    unsupportedDataFormat = -12910,    // a picture layout we cannot convert
    decoderMalfunction = -12911,
};

inline int32_t code(CodecStatus s) { return static_cast<int32_t>(s); }

}  // namespace velorin::codec
