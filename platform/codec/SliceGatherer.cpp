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

// A picture goes to the decoder sample by sample, each as a chunk as it
// comes: once its slices reach the picture's last macroblock the decoder
// ends the picture itself and gives it out (or, for a stream that reorders,
// when its turn comes), whether it has one slice or many. When the next
// picture begins (or the stream ends) with the decoder still inside the
// picture, its last slices were lost or damaged, and the closer ends it. A
// slice marked as maybe beginning its picture begins it when the decoder
// has finished the one before; else it goes on with that one, and the
// decoder takes or refuses it as in the whole picture.
//
// The decoder's concealment of what a picture lacks runs once, when the
// picture is known to lack it: at the chunk that reaches its last
// macroblock, or when the closer ends it. Where the concealment would spoil
// the picture (it writes 8-bit 4:2:0 blocks, and other layouts are spoilt
// even where the slices came) it never runs; a damaged picture is still
// told.
//
// A picture the decoder cannot take slice by slice is kept until it is
// known to be complete (the next picture begins or the stream ends) and
// goes whole, as one packet, in which the decoder conceals what is missing
// once and marks it: one no slice can end should it stay unfinished (field
// pictures, switching slices); one whose first slices were lost or damaged
// (its first here does not start at the first macroblock), which the
// decoder conceals from all its slices only so; and, where it conceals, an
// IDR picture, which it conceals from the picture before only within the
// packet that begins the IDR picture (it lets that picture go at the next
// packet; a pass after the first chunk would leave its guesses in the
// picture's motion where the later slices write none, and the concealment
// of later pictures draws on them). A first slice whose header does not
// read is dropped: the decoder would refuse it and take the next as its
// picture's first. Every slice is decoded once.
bool SliceGatherer::take(AVPacket* packet, bool beginsPicture, bool mayBeginPicture) {
    // A slice of another picture after one the decoder finished: the first
    // slices of its own were lost or damaged, and it begins it.
    if (mayBeginPicture && open_ && atOnce_ && !decoder_.chunkOpen()) beginsPicture = true;
    if ((beginsPicture || !packet) && open_) endCurrent();
    if (!packet) return false;
    if (!open_) {
        const H264ClosingSlice::Fit fit = closer_.fit(*packet);
        if (fit.kind == H264ClosingSlice::Fit::damaged) {
            // The decoder would refuse it and stay where it is: the slice
            // after it begins the picture.
            log::info("H.264 slice with a damaged header dropped");
            return false;
        }
        open_ = true;
        samples_ = 0;
        atOnce_ = fit.kind == H264ClosingSlice::Fit::closable && fit.atTop && !(fit.idr && concealing_);
    }
    ++samples_;
    if (!atOnce_) {
        keep(packet);
        return true;
    }
    using Concealment = FFmpegDecoder::Concealment;
    const Concealment atEnd = concealing_ ? Concealment::atPictureEnd : Concealment::never;
    if (samples_ == 1) {
        decoder_.sendChunk(packet, atEnd);
        firstPacket_ = packet;
        return true;
    }
    if (!decoder_.chunkOpen()) {
        log::info("H.264 slice after the end of its picture dropped");
        return false;
    }
    decoder_.sendChunk(packet, atEnd);
    return false;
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

// The open picture ends: a kept one goes to the decoder whole; one the
// decoder is still inside of is ended by the closer.
void SliceGatherer::endCurrent() {
    open_ = false;
    if (!current_.empty() || currentTooLarge_) decodeKept();
    if (atOnce_ && decoder_.chunkOpen()) closer_.close(decoder_, firstPacket_, concealing_);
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
    decoder_.send(whole);
    packets_.recycle(whole);
}

}  // namespace velorin::codec
