// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands the pictures a decoder finished to a decompression session's output
// callback: each whole picture as a BGRA pixel buffer from the session's
// pool, and, without a buffer, every failure (a damaged picture, one of
// another size, one that could not be converted). Nothing once the session
// was invalidated.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/codec/DecompressionSession.h"
#include "platform/codec/PacketPool.h"
#include "platform/media/PixelBufferPool.h"

struct AVFrame;

namespace velorin::codec {

class PictureDelivery {
public:
    PictureDelivery(DecompressionSession::OutputCallback callback, std::shared_ptr<media::PixelBufferPool> pool,
                    const PacketPool& packets, const std::atomic<bool>& invalidated)
        : callback_(std::move(callback)), pool_(std::move(pool)), packets_(packets), invalidated_(invalidated) {}

    // A picture the decoder gave out.
    void deliver(const AVFrame& picture);
    // A failure with no picture.
    void reportFailure(CodecStatus status);

private:
    void emit(CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts, media::Time duration);

    DecompressionSession::OutputCallback callback_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    const PacketPool& packets_;
    const std::atomic<bool>& invalidated_;
    std::vector<uint8_t> narrowed_;  // deeper samples rounded to 8 bits, for the conversion
    bool refusedFormat_ = false;     // a picture was not converted (said once)
};

}  // namespace velorin::codec
