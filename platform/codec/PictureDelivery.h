// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands the pictures a decoder finished to a decompression session's output
// callback: each whole picture as a BGRA pixel buffer from the session's
// pool, and, without a buffer, every failure (a damaged picture, one of
// another size, one that could not be converted). Nothing once the session
// was invalidated.

#include <atomic>
#include <cstddef>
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

    // The picture whose first sample has the decoder's number `first` went
    // in more than one chunk, the last so far numbered `last`: the decoder's
    // mark of the concealment it ran over the rest after each chunk but the
    // last is no damage. Called before each chunk after the first.
    void noteConcealedEarly(int64_t first, int64_t last);
    // The decoder was flushed: no such picture comes any more.
    void forgetConcealedEarly() { concealedEarly_.clear(); }

private:
    void emit(CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts, media::Time duration);
    bool takeConcealedEarly(int64_t position);

    DecompressionSession::OutputCallback callback_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    const PacketPool& packets_;
    const std::atomic<bool>& invalidated_;
    // The pictures that went in several chunks, each by the numbers of its
    // first and last packet: a picture carries the one that began it, or,
    // when the decoder holds no picture back, the one it came out with.
    // Bounded: a picture that never comes out is forgotten.
    static constexpr std::size_t kMaxConcealedEarly = 16;
    std::vector<std::pair<int64_t, int64_t>> concealedEarly_;
    std::vector<uint8_t> narrowed_;  // deeper samples rounded to 8 bits, for the conversion
    bool refusedFormat_ = false;     // a picture was not converted (said once)
};

}  // namespace velorin::codec
