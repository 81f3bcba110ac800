// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/PictureCloser.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/FFmpegDecoder.h"
#include "platform/codec/MacroblockSamples.h"
#include "platform/codec/PacketPool.h"
#include "platform/log/Log.h"

namespace velorin::codec {

PictureCloser::PictureCloser(std::span<const uint8_t> avcC, PacketPool& packets) : packets_(packets) {
    // The length prefix of the delimiter, of the size the avcC record gives.
    const std::size_t lengthSize = avcC.size() > 4 ? (static_cast<std::size_t>(avcC[4]) & 3) + 1 : 4;
    uint8_t delimiter[6] = {};
    delimiter[lengthSize - 1] = 2;
    delimiter[lengthSize] = 0x09;
    delimiter[lengthSize + 1] = 0xF0;
    const std::span<const uint8_t> parts[] = {{delimiter, lengthSize + 2}};
    chunksEnd_ = packets_.make(parts, lengthSize + 2, {});
    closing_ = H264ClosingSlice::fromAvcC(avcC);
}

PictureCloser::~PictureCloser() { av_packet_free(&chunksEnd_); }

H264ClosingSlice::Fit PictureCloser::fit(const AVPacket& first) const {
    if (!closing_) return {};
    return closing_->fit({first.data, static_cast<std::size_t>(first.size)});
}

// A picture taken in chunks stays open in the decoder until its last
// macroblock comes. One whose last slices were lost or damaged gets the
// slice that ends it, its one block what the decoder concealed there (after
// a packet with no slice in it, should the decoder have concealed nothing
// yet: its concealment runs at the end of every packet). The decoder
// finishes the picture, marked damaged, keeps it as the reference the
// pictures after it need and gives out the picture it held back for it: as
// with a damaged picture given whole. (A reference slice goes with every new
// picture discarded: should the decoder have finished the picture after
// all, the slice would begin one of its own.) Failing that, a packet given
// whole leaves whatever picture is open, as every whole picture does when it
// begins (one with no slice in it is skipped quietly); the decoder loses the
// unfinished picture and the one it held back for it.
void PictureCloser::close(FFmpegDecoder& decoder, const AVPacket* first, bool conceal) {
    AVCodecContext* context = decoder.context();
    if (conceal) decoder.sendChunk(chunksEnd_, FFmpegDecoder::Concealment::now);
    AVPacket* packet = nullptr;
    if (closing_ && first && decoder.chunkOpen()) {
        // Its block holds what the decoder concealed there (mid-grey when
        // the picture's buffer is not at hand).
        const AVFrame* picture = decoder.newestPicture();
        const std::span<H264ClosingSlice::Macroblock> blocks{closingSamples_.data(), closing_->closingBlocks()};
        if (!picture || !readLastMacroblocks(*picture, closing_->sequence(), blocks))
            log::info("H.264 picture ends with a mid-grey block: its buffer is not at hand");
        const std::span<const uint8_t> sample{first->data, static_cast<std::size_t>(first->size)};
        if (closing_->write(sample, blocks, closingBytes_)) {
            const std::span<const uint8_t> parts[] = {closingBytes_};
            packet = packets_.make(parts, closingBytes_.size(), {});
        }
    }
    const AVDiscard skip = context->skip_frame;
    if (packet) {
        if (closing_->reference(closingBytes_)) context->skip_frame = AVDISCARD_ALL;
        // Concealed once, as the picture given whole is.
        decoder.sendChunk(packet, FFmpegDecoder::Concealment::never);
        context->skip_frame = skip;
        packets_.recycle(packet);
    }
    if (decoder.chunkOpen()) {
        context->skip_frame = AVDISCARD_NONREF;
        decoder.send(chunksEnd_);
        context->skip_frame = skip;
    }
    decoder.leaveChunks();
}

}  // namespace velorin::codec
