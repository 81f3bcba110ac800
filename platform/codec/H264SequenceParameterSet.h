// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of an H.264 sequence parameter set that size a picture.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorin::codec {

struct H264SequenceParameterSet {
    uint8_t profileIdc = 0;
    uint8_t constraintFlags = 0;
    uint8_t levelIdc = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t bitDepthLuma = 8;
    bool frameMbsOnly = true;
    // Size of the decoded macroblock grid.
    int64_t codedWidth = 0;
    int64_t codedHeight = 0;
    // Size after the frame cropping window: what a viewer sees (1080, not 1088).
    int64_t width = 0;
    int64_t height = 0;

    // `nal` is one NAL unit starting at its header byte (type 7), without start
    // code or length prefix. Nothing when it is not an SPS or does not parse.
    static std::optional<H264SequenceParameterSet> parse(std::span<const uint8_t> nal);
};

// The payload of a NAL unit with its emulation-prevention bytes (00 00 03) removed.
std::vector<uint8_t> unescapeRbsp(std::span<const uint8_t> payload);

}  // namespace velorin::codec
