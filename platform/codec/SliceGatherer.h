// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gathers the samples of a decompression session that takes slices as they
// come into pictures for its decoder (see take()). Used by one thread at a
// time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct AVPacket;

namespace velorin::codec {

class FFmpegDecoder;
class PacketPool;
class PictureCloser;
class PictureDelivery;

class SliceGatherer {
public:
    SliceGatherer(FFmpegDecoder& decoder, PacketPool& packets, PictureDelivery& delivery, PictureCloser& closer);
    ~SliceGatherer();
    SliceGatherer(const SliceGatherer&) = delete;
    SliceGatherer& operator=(const SliceGatherer&) = delete;

    // Whether the decoder's concealment of what a picture lacks suits the
    // stream's layout (see take()); the layout tells, once for the whole
    // stream.
    void setConcealing(bool concealing) { concealing_ = concealing; }

    // A sample, or (none) the picture's end; see the session's
    // beginsPicture and mayBeginPicture. True when the packet was kept (the
    // caller must not spend it).
    bool take(AVPacket* packet, bool beginsPicture, bool mayBeginPicture = false);
    // The open picture, if any, ends (the stream ended).
    void end() {
        if (open_) endCurrent();
    }

private:
    void keep(AVPacket* packet);
    void forgetCurrent();
    void endCurrent();
    void decodeKept();

    FFmpegDecoder& decoder_;
    PacketPool& packets_;
    PictureDelivery& delivery_;
    PictureCloser& closer_;
    bool concealing_ = true;
    bool open_ = false;           // a picture has begun and not yet ended
    bool atOnce_ = false;         // its samples go to the decoder as they come
    std::size_t samples_ = 0;     // of the open picture
    AVPacket* firstPacket_ = nullptr;  // its first sample, kept to end it should it stay unfinished
    std::vector<AVPacket*> current_;   // the open picture's samples kept until it ends
    std::vector<std::span<const uint8_t>> wholeParts_;  // current_'s bytes, for one packet
    std::size_t currentBytes_ = 0;
    bool currentTooLarge_ = false;
};

}  // namespace velorin::codec
