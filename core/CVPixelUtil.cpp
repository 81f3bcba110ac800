// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CVPixelUtil.h"

#include <algorithm>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin {

// Makes a second buffer with the same size, format, capture time and plane contents as the source,
// holding both buffers locked while the bytes move.
media::PixelBufferRef CVPixelUtil::RBGBuffereCopyWithPixelBuffer(const media::PixelBufferRef& pixelBuffer,
                                                                 media::PixelBufferPool* pool) {
    if (!pixelBuffer) return nullptr;
    media::PixelBufferLock sourceLock(pixelBuffer, media::PixelBuffer::readOnly);
    const int width = pixelBuffer->width(), height = pixelBuffer->height();
    media::PixelBufferRef copy;
    // All three attributes must match, because the copy below takes its row count from the source
    // alone.
    if (pool && pool->attributes().width == width && pool->attributes().height == height &&
        pool->attributes().format == pixelBuffer->format())
        copy = pool->createPixelBuffer();
    else
        copy = media::PixelBuffer::create(width, height, pixelBuffer->format(), {.shareable = true});
    if (!copy) {
        log::error("RBGBuffereCopyWithPixelBuffer :: failed");
        return nullptr;
    }
    copy->setCaptureTime(pixelBuffer->captureTime());
    media::PixelBufferLock copyLock(copy);
    for (std::size_t p = 0; p < pixelBuffer->planeCount(); ++p) {
        // Row lengths may differ through padding. With 7680 bytes in the source and 7936 in the
        // copy, n is 7680 and each buffer still advances by its own row length.
        const std::size_t n = std::min(pixelBuffer->bytesPerRowOfPlane(p), copy->bytesPerRowOfPlane(p));
        const uint8_t* s = pixelBuffer->baseAddressOfPlane(p);
        uint8_t* d = copy->baseAddressOfPlane(p);
        // Equal row lengths let the whole plane go in one block, padding included.
        if (n == pixelBuffer->bytesPerRowOfPlane(p) && n == copy->bytesPerRowOfPlane(p)) {
            std::memcpy(d, s, n * pixelBuffer->heightOfPlane(p));
            continue;
        }
        for (int y = 0; y < pixelBuffer->heightOfPlane(p); ++y)
            std::memcpy(d + y * copy->bytesPerRowOfPlane(p), s + y * pixelBuffer->bytesPerRowOfPlane(p), n);
    }
    return copy;
}

}  // namespace velorin
