// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ends a picture that a decoder took in chunks and was left inside of, its
// last slices lost or damaged (see close()).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/codec/H264ClosingSlice.h"

struct AVPacket;

namespace velorin::codec {

class FFmpegDecoder;
class PacketPool;

class PictureCloser {
public:
    // For the stream of `avcC`; its packets from `packets`.
    PictureCloser(std::span<const uint8_t> avcC, PacketPool& packets);
    ~PictureCloser();
    PictureCloser(const PictureCloser&) = delete;
    PictureCloser& operator=(const PictureCloser&) = delete;

    // False when there was no memory for it.
    bool valid() const { return chunksEnd_ != nullptr; }
    // The slice writer; none when the stream's parameter sets do not parse.
    const std::optional<H264ClosingSlice>& closing() const { return closing_; }

    // Ends the picture `decoder` is inside of, whose first sample is
    // `first` (none when it is not at hand).
    void close(FFmpegDecoder& decoder, const AVPacket* first);

private:
    PacketPool& packets_;
    std::optional<H264ClosingSlice> closing_;
    std::vector<uint8_t> closingBytes_;
    H264ClosingSlice::Macroblock closingSamples_;
    // An access unit delimiter alone, behind a length prefix of the
    // format's size: given whole, it leaves a picture that the decoder took
    // in chunks and never finished.
    AVPacket* chunksEnd_ = nullptr;
};

}  // namespace velorin::codec
