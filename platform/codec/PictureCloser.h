// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ends a picture that a decoder took in chunks and was left inside of, its
// last slices lost or damaged (see close()).

#include <array>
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

    // Whether close() can end the picture whose first sample is `first`
    // with a slice of its own, should it stay unfinished (see
    // H264ClosingSlice::fit; not when the stream's parameter sets do not
    // parse).
    H264ClosingSlice::Fit fit(const AVPacket& first) const;

    // Ends the picture `decoder` is inside of, whose first sample is
    // `first` (none when it is not at hand). With `conceal` the decoder
    // first conceals what the picture lacks (the decoder concealed nothing
    // yet); else what it concealed stays.
    void close(FFmpegDecoder& decoder, const AVPacket* first, bool conceal);

private:
    PacketPool& packets_;
    std::optional<H264ClosingSlice> closing_;
    std::vector<uint8_t> closingBytes_;
    std::array<H264ClosingSlice::Macroblock, 2> closingSamples_;
    // An access unit delimiter alone, behind a length prefix of the
    // format's size: given whole, it leaves a picture that the decoder took
    // in chunks and never finished.
    AVPacket* chunksEnd_ = nullptr;
};

}  // namespace velorin::codec
