// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264SequenceParameterSet.h"

#include "platform/codec/BitReader.h"

namespace velorin::codec {

namespace {

// Turns the bytes of an H.264 sequence parameter set into the numbers that size a picture and lay
// out a slice header, and converts payloads to and from their escaped form. `parse` strips the
// escape bytes first, then reads the fields strictly in bitstream order: each position depends on
// what came before, so even values that are not kept must be consumed. An out-of-range value ends
// the parse at once, while running out of bits is tested once, after the last read.
bool hasChromaInfo(uint8_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// Reads a list only to move the reader past it. Once `next` is 0 the stream holds no more deltas
// for this list, so the remaining passes read nothing: with `last` 8, a delta of -8 gives (8 - 8 +
// 256) % 256 = 0.
void skipScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !r.failed(); ++j) {
        if (next != 0) {
            const int32_t delta = r.se();
            next = static_cast<int>((last + static_cast<int64_t>(delta) + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

}  // namespace

std::vector<uint8_t> unescapeRbsp(std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    unescapeRbsp(payload, out);
    return out;
}

void unescapeRbsp(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(payload.size());
    int zeros = 0;
    for (uint8_t b : payload) {
        // Only a 3 behind at least two zeros is dropped, and the run restarts there: 00 00 03 03
        // becomes 00 00 03.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
}

void appendEscapedRbsp(std::span<const uint8_t> rbsp, std::vector<uint8_t>& out) {
    int zeros = 0;
    for (const uint8_t b : rbsp) {
        // Values 0 to 3 behind two zeros get a 3 put before them: 00 00 01 becomes 00 00 03 01.
        // The run then restarts, so four zeros become 00 00 03 00 00.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

std::optional<H264SequenceParameterSet> H264SequenceParameterSet::parse(std::span<const uint8_t> nal) {
    // Four bytes are the header plus the fixed profile, constraint and level bytes.
    if (nal.size() < 4 || (nal[0] & 0x1F) != 7) return std::nullopt;
    const std::vector<uint8_t> rbsp = unescapeRbsp(nal.subspan(1));
    BitReader r(rbsp);
    H264SequenceParameterSet sps;
    sps.profileIdc = static_cast<uint8_t>(r.bits(8));
    sps.constraintFlags = static_cast<uint8_t>(r.bits(8));
    sps.levelIdc = static_cast<uint8_t>(r.bits(8));
    sps.spsId = r.ue();
    if (sps.spsId > 31) return std::nullopt;
    if (hasChromaInfo(sps.profileIdc)) {
        sps.chromaFormatIdc = r.ue();
        if (sps.chromaFormatIdc > 3) return std::nullopt;
        if (sps.chromaFormatIdc == 3) sps.separateColourPlanes = r.bit() != 0;
        const uint32_t depthLuma = r.ue();
        const uint32_t depthChroma = r.ue();
        if (depthLuma > 6 || depthChroma > 6) return std::nullopt;
        sps.bitDepthLuma = depthLuma + 8;
        sps.bitDepthChroma = depthChroma + 8;
        r.bit();  // qpprime_y_zero_transform_bypass_flag
        if (r.bit()) {
            const int lists = sps.chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (r.bit()) skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    const uint32_t frameNumBits = r.ue();
    if (frameNumBits > 12) return std::nullopt;  // log2_max_frame_num_minus4
    sps.log2MaxFrameNum = frameNumBits + 4;
    sps.pocType = r.ue();
    if (sps.pocType == 0) {
        const uint32_t pocBits = r.ue();
        if (pocBits > 12) return std::nullopt;
        sps.log2MaxPocLsb = pocBits + 4;
    } else if (sps.pocType == 1) {
        sps.deltaPicOrderAlwaysZero = r.bit() != 0;
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        // The count comes from the stream, so it is bounded before it drives the loop.
        if (cycle > 255) return std::nullopt;
        for (uint32_t i = 0; i < cycle; ++i) r.se();
    } else if (sps.pocType != 2) {
        return std::nullopt;
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps_in_frame_num_value_allowed_flag
    // Widened before adding 1, so the largest 32-bit value cannot wrap to 0.
    const uint64_t widthMbs = uint64_t{r.ue()} + 1;
    const uint64_t heightMapUnits = uint64_t{r.ue()} + 1;
    sps.frameMbsOnly = r.bit() != 0;
    if (!sps.frameMbsOnly) sps.mbAdaptiveFrameField = r.bit() != 0;
    r.bit();                          // direct_8x8_inference_flag
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.bit()) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    if (r.failed()) return std::nullopt;

    sps.codedWidth = static_cast<int64_t>(widthMbs * 16);
    sps.codedHeight = static_cast<int64_t>(heightMapUnits * 16 * (sps.frameMbsOnly ? 1 : 2));
    // A grid larger than any decoder opens is left at 0.
    constexpr uint64_t kLargestGrid = uint64_t{1} << 16;
    // With the grid left at 0, H264SliceHeader::parse refuses every slice and readLastMacroblocks
    // returns false.
    if (widthMbs <= kLargestGrid && heightMapUnits <= kLargestGrid) {
        sps.widthMbs = static_cast<uint32_t>(widthMbs);
        sps.heightMbs = static_cast<uint32_t>(heightMapUnits * (sps.frameMbsOnly ? 1 : 2));
    }
    const uint32_t chromaArrayType = sps.chromaArrayType();
    uint64_t unitX = 1;
    // Crop offsets count units, not samples. For 4:2:0 without fields, 68 map units give 1088
    // lines and unitY is 2, so a cropBottom of 4 removes 8 lines and leaves 1080.
    uint64_t unitY = sps.frameMbsOnly ? 1 : 2;
    if (chromaArrayType != 0) {
        unitX = chromaArrayType == 3 ? 1 : 2;
        unitY *= chromaArrayType == 1 ? 2 : 1;
    }
    const uint64_t cropX = (cropLeft + cropRight) * unitX;
    const uint64_t cropY = (cropTop + cropBottom) * unitY;
    // Refusing a crop that covers everything keeps width and height at least 1.
    if (cropX >= static_cast<uint64_t>(sps.codedWidth) || cropY >= static_cast<uint64_t>(sps.codedHeight))
        return std::nullopt;
    sps.width = sps.codedWidth - static_cast<int64_t>(cropX);
    sps.height = sps.codedHeight - static_cast<int64_t>(cropY);
    return sps;
}

}  // namespace velorin::codec
