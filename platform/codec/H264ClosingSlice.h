// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The slice that ends a picture a decoder took in chunks and was left inside
// of, its last slices lost or damaged: a slice of one macroblock, the
// picture's last, behind the header of one of the picture's own slices, an
// I_PCM block of the samples the caller gives (those the decoder concealed
// there), so that it changes nothing. Given it, the decoder reaches the
// picture's end, finishes it as a reference and gives out what it held back
// for it, as it does at the end of a damaged picture given whole. In a
// picture of macroblock-adaptive fields the slice holds the last pair of
// macroblocks, as two frame macroblocks. Frame pictures only, without slice
// groups or switching slices.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/codec/H264PictureParameterSet.h"
#include "platform/codec/H264SequenceParameterSet.h"
#include "platform/codec/H264SliceHeader.h"

namespace velorin::codec {

class H264ClosingSlice {
public:
    // The samples of one macroblock in I_PCM's order: the luma rows, then
    // the Cb block's rows and the Cr block's (8x8 a block in 4:2:0, 8x16 in
    // 4:2:2, 16x16 in 4:4:4, none in monochrome).
    struct Macroblock {
        std::array<uint16_t, 256> luma{};
        std::array<uint16_t, 512> chroma{};
    };

    // From an avcC record (its length size and parameter sets); nothing when
    // the record does not parse.
    static std::optional<H264ClosingSlice> fromAvcC(std::span<const uint8_t> record);

    // What write() can do for the picture of the first slice in `sample`
    // (reads no more than its header): end it; not (field pictures,
    // switching slices, a picture of fewer than three macroblock rows or
    // pairs of rows, no slice in the sample); or nothing, the slice's
    // header being damaged (it does not read under the stream's parameter
    // sets, as the decoder refuses it). And of a readable slice, whether it
    // is an IDR picture's and whether it begins at the picture's first
    // macroblock.
    struct Fit {
        enum Kind { closable, notClosable, damaged } kind = notClosable;
        bool idr = false;
        bool atTop = false;
    };
    Fit fit(std::span<const uint8_t> sample) const;

    // How many macroblocks the slice holds: 2, a pair (upper, then lower),
    // with macroblock-adaptive fields; else 1.
    std::size_t closingBlocks() const { return sps_.mbAdaptiveFrameField ? 2 : 1; }

    // Writes into `out` the slice that ends the picture of the first slice
    // in `sample` (units behind length prefixes of the record's size), behind
    // its own length prefix, its macroblocks' `samples` (closingBlocks() of
    // them). False when no such slice can be written.
    bool write(std::span<const uint8_t> sample, std::span<const Macroblock> samples,
               std::vector<uint8_t>& out) const;

    // Whether a slice written by write() belongs to a reference picture.
    bool reference(std::span<const uint8_t> written) const {
        return written.size() > lengthSize_ && (written[lengthSize_] & 0x60) != 0;
    }
    const H264SequenceParameterSet& sequence() const { return sps_; }

private:
    uint64_t units() const;  // macroblocks, or pairs of them, in the picture
    bool closable(const H264SliceHeader& header) const;

    H264SequenceParameterSet sps_;
    std::vector<H264PictureParameterSet> pps_;
    std::size_t lengthSize_ = 4;
    mutable std::vector<uint8_t> header_;  // fit()'s unescaped header bytes
};

}  // namespace velorin::codec
