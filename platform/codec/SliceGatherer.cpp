// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/SliceGatherer.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/DecompressionSession.h"
#include "platform/codec/FFmpegDecoder.h"
#include "platform/codec/PacketPool.h"
#include "platform/codec/PictureCloser.h"
#include "platform/codec/PictureDelivery.h"
#include "platform/log/Log.h"

namespace velorin::codec {

SliceGatherer::SliceGatherer(FFmpegDecoder& decoder, PacketPool& packets, PictureDelivery& delivery,
                             PictureCloser& closer)
    : decoder_(decoder), packets_(packets), delivery_(delivery), closer_(closer) {}

SliceGatherer::~SliceGatherer() {
    for (AVPacket* p : current_) av_packet_free(&p);
    av_packet_free(&firstPacket_);
}

// While the stream's pictures are of one slice, a picture's first slice goes
// to the decoder alone, at once, as a chunk: when it holds the picture's last
// macroblock, the decoder gives the picture out with it (or, for a stream
// that reorders, when its turn comes). The rest of such a picture, and every
// picture while pictures are of several slices, is kept until the picture is
// known to be complete (the next picture begins, or the stream ends) and then
// goes in one piece: the rest as the chunk that completes the picture, a
// whole picture as one packet. Every slice is decoded once. A picture of
// several slices decoded slice by slice would cost a pass of the decoder's
// error concealment over the rest of the picture after each slice, and hide
// slices that went missing; decoded whole, one pass conceals what is missing
// and marks it.
bool SliceGatherer::take(AVPacket* packet, bool beginsPicture) {
    if ((beginsPicture || !packet) && open_) endCurrent();
    if (!packet) return false;
    if (!open_) {
        open_ = true;
        samples_ = 0;
        firstAlone_ = firstSliceAtOnce_;
    }
    const bool alone = firstAlone_ && samples_ == 0;
    ++samples_;
    if (!alone) {
        keep(packet);
        return true;
    }
    decoder_.sendChunk(packet);
    firstPacket_ = packet;  // kept until the picture ends, to end it should it stay unfinished
    return true;
}

// Takes the packet: kept with its picture, or spent once the picture outgrew
// its bound.
void SliceGatherer::keep(AVPacket* packet) {
    if (currentTooLarge_ ||
        currentBytes_ + static_cast<std::size_t>(packet->size) > DecompressionSession::kMaxHeldBytes) {
        currentTooLarge_ = true;
        packets_.recycle(packet);
        return;
    }
    currentBytes_ += static_cast<std::size_t>(packet->size);
    current_.push_back(packet);
}

void SliceGatherer::forgetCurrent() {
    for (AVPacket* p : current_) packets_.recycle(p);
    current_.clear();
    currentBytes_ = 0;
    currentTooLarge_ = false;
}

// The open picture ends: its kept samples go to the decoder in one piece,
// after its first slice or as a whole picture. The decoder ends the picture,
// concealing what is missing should slices have been lost. A picture of one
// slice has the next one's first slice tried alone.
void SliceGatherer::endCurrent() {
    open_ = false;
    firstSliceAtOnce_ = samples_ == 1;
    if (!current_.empty() || currentTooLarge_) decodeKept();
    if (firstAlone_ && decoder_.chunkOpen()) closer_.close(decoder_, firstPacket_);
    if (firstPacket_) {
        packets_.recycle(firstPacket_);
        firstPacket_ = nullptr;
    }
}

void SliceGatherer::decodeKept() {
    AVPacket* whole = nullptr;
    if (!currentTooLarge_) {
        wholeParts_.clear();  // kept for the next picture: no allocation in a steady stream
        for (AVPacket* p : current_) wholeParts_.emplace_back(p->data, static_cast<std::size_t>(p->size));
        whole = packets_.make(wholeParts_, currentBytes_, {});
        if (whole) {
            whole->pts = current_.front()->pts;
            whole->duration = current_.front()->duration;
        }
    }
    const bool tooLarge = currentTooLarge_;
    forgetCurrent();
    if (!whole) {
        // Too large to keep: the decoder starts afresh at the next IDR.
        log::error(tooLarge ? "H.264 picture dropped: more than " +
                                  std::to_string(DecompressionSession::kMaxHeldBytes >> 20) + " MiB"
                            : std::string("H.264 picture dropped: no memory"));
        delivery_.reportFailure(CodecStatus::badData);
        decoder_.flush();
        return;
    }
    if (firstAlone_) {
        // The rest's position, as the decoder numbers it.
        delivery_.noteConcealedEarly(firstPacket_ ? firstPacket_->pos : -1, decoder_.nextPosition());
        decoder_.sendChunk(whole);
    } else {
        decoder_.send(whole);
    }
    packets_.recycle(whole);
}

}  // namespace velorin::codec
