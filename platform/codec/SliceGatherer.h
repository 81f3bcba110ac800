// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gathers the samples of a decompression session that takes slices as they
// come into pictures for its decoder (see take()). Used by one thread at a
// time.

#include <cstddef>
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

    // Whether the stream's first picture may have its first slice go to the
    // decoder alone (see take()).
    void setFirstSliceAtOnce(bool atOnce) { firstSliceAtOnce_ = atOnce; }

    // A sample, or (none) the picture's end. True when the packet was kept
    // with its picture (the caller must not spend it).
    bool take(AVPacket* packet, bool beginsPicture);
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
    bool open_ = false;              // a picture has begun and not yet ended
    bool firstAlone_ = false;        // its first sample went to the decoder alone, at once
    std::size_t samples_ = 0;        // of the open picture
    bool firstSliceAtOnce_ = true;   // the last picture was of one slice
    AVPacket* firstPacket_ = nullptr;  // the open picture's first sample, when it went alone
    std::vector<AVPacket*> current_;   // the open picture's samples kept until it ends
    std::vector<std::span<const uint8_t>> wholeParts_;  // current_'s bytes, for one packet
    std::size_t currentBytes_ = 0;
    bool currentTooLarge_ = false;
};

}  // namespace velorin::codec
