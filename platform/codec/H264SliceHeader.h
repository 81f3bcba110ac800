// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The header of an H.264 slice, read to its end: the fields a slice written
// to follow it in the same picture needs, those that tell one picture from
// the next, and where in its bits the header ends. A header whose values
// the H.264 syntax forbids under the stream's parameter sets (a damaged
// one, as a decoder refuses it) does not parse.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/codec/H264PictureParameterSet.h"
#include "platform/codec/H264SequenceParameterSet.h"

namespace velorin::codec {

struct H264SliceHeader {
    enum SliceType : uint32_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

    uint8_t nalHeader = 0;  // the NAL unit's header byte
    uint32_t firstMb = 0;
    SliceType sliceType = P;
    const H264PictureParameterSet* pps = nullptr;  // the one the slice names, from those given
    uint32_t ppsId = 0;
    bool fieldPic = false;
    uint32_t cabacInitIdc = 0;
    int32_t sliceQp = 26;  // SliceQPY
    // The fields that differ between consecutive pictures.
    uint32_t frameNum = 0;
    bool bottomField = false;
    uint32_t idrPicId = 0;
    uint32_t pocLsb = 0;
    int32_t deltaPocBottom = 0;
    int32_t deltaPoc[2] = {0, 0};
    uint32_t redundantPicCnt = 0;
    // Bit positions in the payload (after the header byte, emulation
    // prevention removed): where the fields after first_mb_in_slice begin,
    // and the first bit after the header.
    std::size_t afterFirstMb = 0;
    std::size_t end = 0;

    int nalType() const { return nalHeader & 0x1F; }
    bool reference() const { return (nalHeader & 0x60) != 0; }
    // Whether this slice and `other` belong to different pictures by the
    // fields H.264 sets apart consecutive pictures with (first_mb_in_slice
    // aside).
    bool otherPictureThan(const H264SliceHeader& other) const;

    // `nalHeader` is the slice's header byte (type 1 or 5), `payload` what
    // follows it with its emulation-prevention bytes removed. Nothing when
    // the header does not parse under these parameter sets (or uses slice
    // groups), or holds a value they forbid: a macroblock past the picture,
    // a non-intra slice in an IDR picture, more references than a picture
    // may have, a weight, quantiser or filter value out of its range.
    static std::optional<H264SliceHeader> parse(uint8_t nalHeader, std::span<const uint8_t> payload,
                                                const H264SequenceParameterSet& sps,
                                                std::span<const H264PictureParameterSet> ppsList);
};

}  // namespace velorin::codec
