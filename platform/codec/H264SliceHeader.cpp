// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264SliceHeader.h"

#include "platform/codec/BitReader.h"

namespace velorin::codec {

namespace {

// Lists and loops of a header are bounded well above what the syntax allows.
constexpr uint32_t kMaxEntries = 66;

// ref_pic_list_modification of one list; false when it runs past the bound.
bool skipListModification(BitReader& r) {
    if (!r.bit()) return true;
    for (uint32_t i = 0; i < kMaxEntries && !r.failed(); ++i) {
        const uint32_t idc = r.ue();
        if (idc == 3) return true;
        if (idc > 5) return false;
        r.ue();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
    }
    return false;
}

void skipWeights(BitReader& r, uint32_t refs, bool chroma) {
    for (uint32_t i = 0; i < refs && !r.failed(); ++i) {
        if (r.bit()) {
            r.se();
            r.se();
        }
        if (chroma && r.bit())
            for (int c = 0; c < 4; ++c) r.se();
    }
}

// dec_ref_pic_marking; false when it runs past the bound.
bool skipRefPicMarking(BitReader& r, bool idr) {
    if (idr) {
        r.bits(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
        return true;
    }
    if (!r.bit()) return true;
    for (uint32_t i = 0; i < kMaxEntries && !r.failed(); ++i) {
        const uint32_t op = r.ue();
        if (op == 0) return true;
        if (op > 6) return false;
        if (op == 1 || op == 3) r.ue();  // difference_of_pic_nums_minus1
        if (op == 2) r.ue();             // long_term_pic_num
        if (op == 3 || op == 6) r.ue();  // long_term_frame_idx
        if (op == 4) r.ue();             // max_long_term_frame_idx_plus1
    }
    return false;
}

}  // namespace

std::optional<H264SliceHeader> H264SliceHeader::parse(uint8_t nalHeader, std::span<const uint8_t> payload,
                                                      const H264SequenceParameterSet& sps,
                                                      std::span<const H264PictureParameterSet> ppsList) {
    H264SliceHeader h;
    h.nalHeader = nalHeader;
    const bool idr = h.nalType() == 5;
    if (!idr && h.nalType() != 1) return std::nullopt;
    BitReader r(payload);
    h.firstMb = r.ue();
    h.afterFirstMb = r.position();
    const uint32_t type = r.ue();
    if (type > 9) return std::nullopt;
    h.sliceType = static_cast<SliceType>(type % 5);
    const uint32_t ppsId = r.ue();
    for (const auto& p : ppsList)
        if (p.ppsId == ppsId) h.pps = &p;
    if (!h.pps || h.pps->spsId != sps.spsId || h.pps->sliceGroups > 1) return std::nullopt;
    const H264PictureParameterSet& pps = *h.pps;
    if (sps.separateColourPlanes) r.bits(2);  // colour_plane_id
    r.bits(static_cast<int>(sps.log2MaxFrameNum));
    if (!sps.frameMbsOnly) {
        h.fieldPic = r.bit() != 0;
        if (h.fieldPic) r.bit();  // bottom_field_flag
    }
    if (idr) r.ue();  // idr_pic_id
    if (sps.pocType == 0) {
        r.bits(static_cast<int>(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) r.se();
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        r.se();
        if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) r.se();
    }
    if (pps.redundantPicCntPresent) r.ue();
    const bool b = h.sliceType == B;
    const bool predicted = h.sliceType == P || h.sliceType == SP || b;
    if (b) r.bit();  // direct_spatial_mv_pred_flag
    uint32_t refsL0 = pps.refIdxL0Default;
    uint32_t refsL1 = pps.refIdxL1Default;
    if (predicted && r.bit()) {
        refsL0 = r.ue() + 1;
        if (b) refsL1 = r.ue() + 1;
        if (refsL0 > 32 || refsL1 > 32) return std::nullopt;
    }
    if (h.sliceType != I && h.sliceType != SI && !skipListModification(r)) return std::nullopt;
    if (b && !skipListModification(r)) return std::nullopt;
    if ((pps.weightedPred && (h.sliceType == P || h.sliceType == SP)) || (pps.weightedBipredIdc == 1 && b)) {
        const bool chroma = sps.chromaArrayType() != 0;
        r.ue();  // luma_log2_weight_denom
        if (chroma) r.ue();
        skipWeights(r, refsL0, chroma);
        if (b) skipWeights(r, refsL1, chroma);
    }
    if (h.reference() && !skipRefPicMarking(r, idr)) return std::nullopt;
    if (pps.cabac && h.sliceType != I && h.sliceType != SI) {
        h.cabacInitIdc = r.ue();
        if (h.cabacInitIdc > 2) return std::nullopt;
    }
    const int32_t qpDelta = r.se();
    const int32_t lowest = -6 * static_cast<int32_t>(sps.bitDepthLuma - 8);
    h.sliceQp = pps.picInitQp + qpDelta;
    if (h.sliceQp < lowest || h.sliceQp > 51) return std::nullopt;
    if (h.sliceType == SP || h.sliceType == SI) {
        if (h.sliceType == SP) r.bit();  // sp_for_switch_flag
        r.se();                          // slice_qs_delta
    }
    if (pps.deblockingFilterControlPresent && r.ue() != 1) {
        r.se();  // slice_alpha_c0_offset_div2
        r.se();  // slice_beta_offset_div2
    }
    if (r.failed()) return std::nullopt;
    h.end = r.position();
    return h;
}

}  // namespace velorin::codec
