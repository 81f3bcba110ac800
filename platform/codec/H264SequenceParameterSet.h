// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of an H.264 sequence parameter set that size a picture, and
// those a slice header's layout depends on.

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
    uint32_t bitDepthChroma = 8;
    bool separateColourPlanes = false;
    uint32_t spsId = 0;
    uint32_t log2MaxFrameNum = 4;
    uint32_t pocType = 0;
    uint32_t log2MaxPocLsb = 4;          // with pocType 0
    bool deltaPicOrderAlwaysZero = false;  // with pocType 1
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    // The macroblock grid of a frame (0 when absurdly large).
    uint32_t widthMbs = 0;
    uint32_t heightMbs = 0;
    // Size of the decoded macroblock grid.
    int64_t codedWidth = 0;
    int64_t codedHeight = 0;
    // Size after the frame cropping window: what a viewer sees (1080, not 1088).
    int64_t width = 0;
    int64_t height = 0;

    // `nal` is one NAL unit starting at its header byte (type 7), without start
    // code or length prefix. Nothing when it is not an SPS or does not parse.
    static std::optional<H264SequenceParameterSet> parse(std::span<const uint8_t> nal);

    // 0 for monochrome and separately coded colour planes, else chromaFormatIdc.
    uint32_t chromaArrayType() const { return separateColourPlanes ? 0 : chromaFormatIdc; }
};

// The payload of a NAL unit with its emulation-prevention bytes (00 00 03) removed.
std::vector<uint8_t> unescapeRbsp(std::span<const uint8_t> payload);
// The same into `out`, whose memory is reused.
void unescapeRbsp(std::span<const uint8_t> payload, std::vector<uint8_t>& out);
// The other way: `rbsp` appended to `out` with the emulation-prevention bytes
// a NAL unit's payload needs.
void appendEscapedRbsp(std::span<const uint8_t> rbsp, std::vector<uint8_t>& out);

}  // namespace velorin::codec
