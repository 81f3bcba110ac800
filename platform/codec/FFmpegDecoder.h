// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FFmpeg H.264 decoder of a decompression session: opened from the
// avcC record, fed one packet at a time (numbered in the order they go in),
// each picture it finishes handed to the session's delivery. With `slices`
// it takes packets as chunks too (a picture's slices in several packets)
// and tells after each chunk whether the picture's last macroblock row was
// drawn. Used by one thread at a time.

#include <cstdint>
#include <span>

#include "platform/codec/CodecStatus.h"
#include "platform/codec/DecompressionSession.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace velorin::codec {

class PictureDelivery;

class FFmpegDecoder {
public:
    explicit FFmpegDecoder(PictureDelivery& delivery) : delivery_(delivery) {}
    ~FFmpegDecoder();
    FFmpegDecoder(const FFmpegDecoder&) = delete;
    FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

    // Opens the decoder for the stream of `avcC`; false (and `status` set)
    // when it cannot be.
    bool open(std::span<const uint8_t> avcC, const DecompressionProperties& properties, CodecStatus* status);

    // Sends one packet (none: the end of the stream) and gives out every
    // picture that the decoder finished.
    void send(AVPacket* packet);
    // When the decoder conceals what a picture taken in chunks still lacks
    // (its error concealment, run after each packet): after this chunk; only
    // should this chunk end the picture; or not at all.
    enum class Concealment { now, atPictureEnd, never };
    // The same for a part of a picture; afterwards chunkOpen() tells
    // whether the decoder is still inside that picture.
    void sendChunk(AVPacket* packet, Concealment concealment = Concealment::now);
    // Forgets every picture held and the one it is inside of; ready for a
    // new stream from its next IDR.
    void flush();

    // Whether the stream's pictures are of macroblock-adaptive fields, their
    // rows decoded in pairs: it tells where a picture taken in chunks ends.
    void setRowPairs(bool pairs) { rowPairs_ = pairs; }

    bool chunkOpen() const { return chunkOpen_; }
    // Leaves the picture the decoder is inside of to the caller (it ended it).
    void leaveChunks() { chunkOpen_ = false; }
    // The picture buffer the decoder took last: the open picture's.
    const AVFrame* newestPicture() const { return newestPicture_; }
    // The number the next packet sent will carry.
    int64_t nextPosition() const { return position_; }
    AVCodecContext* context() const { return context_; }

private:
    static void bandDone(AVCodecContext* c, const AVFrame*, int*, int y, int, int height);
    static int takeBuffer(AVCodecContext* c, AVFrame* picture, int flags);

    PictureDelivery& delivery_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    // Whether the decoder is inside a picture it took in chunks: after each
    // chunk, whether its last macroblock row was drawn (bottomReached_, told
    // by the decoder's band callback).
    bool chunkOpen_ = false;
    bool bottomReached_ = false;
    bool rowPairs_ = false;
    Concealment concealment_ = Concealment::now;  // of the chunk going in
    const AVFrame* newestPicture_ = nullptr;
    int64_t position_ = 0;  // numbers the packets
};

}  // namespace velorin::codec
