// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/FFmpegDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/FFmpegErrorText.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/codec/PictureDelivery.h"
#include "platform/log/Log.h"

namespace velorin::codec {

FFmpegDecoder::~FFmpegDecoder() {
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool FFmpegDecoder::open(std::span<const uint8_t> avcC, const DecompressionProperties& properties,
                         CodecStatus* status) {
    auto failWith = [status](CodecStatus s) {
        if (status) *status = s;
        return false;
    };
    installFFmpegLogBridge();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return failWith(CodecStatus::decoderNotAvailable);
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (!context_ || !frame_) return failWith(CodecStatus::allocationFailed);

    context_->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return failWith(CodecStatus::allocationFailed);
    std::memcpy(context_->extradata, avcC.data(), avcC.size());
    context_->extradata_size = static_cast<int>(avcC.size());
    context_->thread_count = properties.threadCount > 0 ? properties.threadCount : 1;
    context_->thread_type = FF_THREAD_SLICE;
    if (properties.realTime) context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (properties.slices) {
        // They tell after each chunk whether the decoder reached the
        // picture's end, and which buffer holds the picture.
        context_->opaque = this;
        context_->draw_horiz_band = &FFmpegDecoder::bandDone;
        context_->get_buffer2 = &FFmpegDecoder::takeBuffer;
    }
    // Each sample is decoded as a whole picture and leaves at once. Pictures
    // not yet recovered (no IDR seen) are not output.
    context_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    const int opened = avcodec_open2(context_, codec, nullptr);
    if (opened < 0) {
        log::error("H.264 decoder did not open: " + ffmpegErrorText(opened));
        return failWith(CodecStatus::invalidFormatDescription);
    }
    return true;
}

void FFmpegDecoder::send(AVPacket* packet) {
    if (packet) packet->pos = position_++;
    const int sent = avcodec_send_packet(context_, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
        log::error("H.264 unit dropped: " + ffmpegErrorText(sent));
        delivery_.reportFailure(CodecStatus::badData);
    }
    for (;;) {
        const int received = avcodec_receive_frame(context_, frame_);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            log::error("H.264 decoder failed: " + ffmpegErrorText(received));
            delivery_.reportFailure(CodecStatus::decoderMalfunction);
            break;
        }
        delivery_.deliver(*frame_);
        av_frame_unref(frame_);
    }
}

// The decoder runs its error concealment at the end of every packet over
// what the picture still lacks, and for a picture that comes in chunks that
// is the rest of the picture, a pass as costly as decoding it, wasted when
// the rest comes. It runs no concealment while the context says it decodes
// at a lower resolution, which the H.264 decoder itself has no use for: set
// once the picture's buffer is taken (a buffer is sized by it), it holds the
// pass back; the last row reached, it lets the pass run for what was lost.
void FFmpegDecoder::sendChunk(AVPacket* packet, Concealment concealment) {
    context_->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    concealment_ = concealment;
    // A chunk that goes on with the picture takes no buffer.
    context_->lowres = concealment != Concealment::now && chunkOpen_ ? 1 : 0;
    bottomReached_ = false;
    send(packet);
    context_->lowres = 0;
    concealment_ = Concealment::now;
    context_->flags2 &= ~AV_CODEC_FLAG2_CHUNKS;
    chunkOpen_ = !bottomReached_;
}

void FFmpegDecoder::flush() {
    avcodec_flush_buffers(context_);
    chunkOpen_ = false;
    newestPicture_ = nullptr;
}

// The decoder's band callback: the rows from `y` on are done (`height` of
// them, cut at the cropped bottom). The rows are the coded picture's, and
// where the deblocking filter runs they end the filter's border above the
// macroblock row (pair of rows) just decoded; the last band goes to the
// coded bottom, so it begins a macroblock row, or that and the border,
// above it. No other band begins there in a picture of three rows (pairs)
// or more.
void FFmpegDecoder::bandDone(AVCodecContext* c, const AVFrame*, int*, int y, int, int) {
    auto* decoder = static_cast<FFmpegDecoder*>(c->opaque);
    const int row = 16 << (decoder->rowPairs_ ? 1 : 0);
    const int border = 20 << (decoder->rowPairs_ ? 1 : 0);
    if (y != c->coded_height - row && y != c->coded_height - row - border) return;
    decoder->bottomReached_ = true;
    if (decoder->concealment_ == Concealment::atPictureEnd) c->lowres = 0;
}

int FFmpegDecoder::takeBuffer(AVCodecContext* c, AVFrame* picture, int flags) {
    auto* decoder = static_cast<FFmpegDecoder*>(c->opaque);
    // Sized as at full resolution (a frame-number gap's stand-in picture
    // comes before the picture's own, in the same packet).
    if (c->lowres) {
        picture->width = std::max(c->width, c->coded_width);
        picture->height = std::max(c->height, c->coded_height);
    }
    const int taken = avcodec_default_get_buffer2(c, picture, flags);
    if (taken == 0) decoder->newestPicture_ = picture;
    if (decoder->concealment_ != Concealment::now) c->lowres = 1;
    return taken;
}

}  // namespace velorin::codec
