// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of an H.264 picture parameter set that a slice header's layout
// and its entropy coding depend on.

#include <cstdint>
#include <optional>
#include <span>

namespace velorin::codec {

struct H264PictureParameterSet {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    bool cabac = false;  // entropy_coding_mode_flag
    bool bottomFieldPicOrderInFramePresent = false;
    uint32_t sliceGroups = 1;  // more than one: the fields after it are not read
    uint32_t refIdxL0Default = 1;  // num_ref_idx_l0_default_active_minus1 + 1
    uint32_t refIdxL1Default = 1;
    bool weightedPred = false;
    uint32_t weightedBipredIdc = 0;
    int32_t picInitQp = 26;
    bool deblockingFilterControlPresent = false;
    bool redundantPicCntPresent = false;

    // `nal` is one NAL unit starting at its header byte (type 8). Nothing when
    // it is not a PPS or does not parse.
    static std::optional<H264PictureParameterSet> parse(std::span<const uint8_t> nal);
};

}  // namespace velorin::codec
