// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deep copies of pixel buffers.

#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class CVPixelUtil {
public:
    // A new buffer of the same size and format with a copy of every plane
    // (each row: the smaller of the two row lengths). Taken from `pool` when
    // one of the matching size and format is given, else a new shareable
    // (memfd-backed) buffer. Nothing, and the log line
    // "RBGBuffereCopyWithPixelBuffer :: failed", when no buffer can be made.
    static media::PixelBufferRef RBGBuffereCopyWithPixelBuffer(const media::PixelBufferRef& pixelBuffer,
                                                               media::PixelBufferPool* pool = nullptr);
};

}  // namespace velorin
