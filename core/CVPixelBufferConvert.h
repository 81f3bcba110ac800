// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Format conversion between two existing pixel buffers of the same size.

#include <cstdint>

#include "platform/media/PixelBuffer.h"

namespace velorin {

class CVPixelBufferConvert {
public:
    // Converts src's picture into dst (same width and height). At least one of
    // the two formats must be a packed image format ('BGRA', 'RGBA', 'L008');
    // the other may be one too, or '420v', '420f' or 'y420' (BT.709). Returns 0
    // on success, else an image-processing error code: -21778 for a pair with
    // no packed format, -21783 for a pair this converter cannot do, -21774
    // for different sizes. dst is left untouched on failure. The caller locks
    // both buffers around the call.
    static int32_t vImage2CVPixelBuffers(const media::PixelBufferRef& src, const media::PixelBufferRef& dst);
};

}  // namespace velorin
