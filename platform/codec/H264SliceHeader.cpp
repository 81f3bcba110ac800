// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264SliceHeader.h"

#include "platform/codec/BitReader.h"

namespace velorin::codec {

namespace {

// Lists and loops of a header are bounded well above what the syntax allows.
constexpr uint32_t kMaxEntries = 66;

// ref_pic_list_modification of one list of `refs` entries; false when it
// runs past the list or holds an operation a single view has not.
bool skipListModification(BitReader& r, uint32_t refs) {
    if (!r.bit()) return true;
    // One pass more than `refs` leaves room for the end marker 3: with `refs` 1, that is one
    // operation and the marker. Without a marker by then, or once the reader has failed, the
    // result is false.
    for (uint32_t i = 0; i <= refs && !r.failed(); ++i) {
        const uint32_t idc = r.ue();
        if (idc == 3) return true;
        if (idc > 3) return false;
        r.ue();  // abs_diff_pic_num_minus1 or long_term_pic_num
    }
    return false;
}

// A weight or offset of pred_weight_table: -128 to 127.
bool inByteRange(int32_t v) { return v >= -128 && v <= 127; }

// pred_weight_table's entries of one list; false when a value is out of range.
bool skipWeights(BitReader& r, uint32_t refs, bool chroma) {
    // A reader that fails ends this loop but still gives true; parse() catches it with its last
    // failed() test.
    for (uint32_t i = 0; i < refs && !r.failed(); ++i) {
        // The weight and offset are present only when the flag bit is set, so the order of these
        // operands is the order of reading.
        if (r.bit() && (!inByteRange(r.se()) || !inByteRange(r.se()))) return false;
        if (chroma && r.bit())
            for (int c = 0; c < 4; ++c)
                if (!inByteRange(r.se())) return false;
    }
    return true;
}

// dec_ref_pic_marking; false when it runs past the bound.
bool skipRefPicMarking(BitReader& r, bool idr) {
    if (idr) {
        r.bits(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
        return true;
    }
    if (!r.bit()) return true;
    for (uint32_t i = 0; i < kMaxEntries && !r.failed(); ++i) {
        // Operands differ by operation and must be consumed to stay aligned with the next one: 3
        // takes two, 5 takes none, and 0 ends the list.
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

// Walks the header in bitstream order. The presence and length of many fields come from `sps` and
// the picture parameter set found, so reading with the wrong set would misplace the fields after
// them. The result's `pps` points into `ppsList`, whose storage must therefore outlive it.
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
    // Types 5 to 9 mean the same as 0 to 4, so 7 becomes 2, which is I.
    h.sliceType = static_cast<SliceType>(type % 5);
    const bool intra = h.sliceType == I || h.sliceType == SI;
    if (idr && !intra) return std::nullopt;
    const uint32_t ppsId = h.ppsId = r.ue();
    // The loop does not stop at a match, so with duplicate ids the last entry wins.
    for (const auto& p : ppsList)
        if (p.ppsId == ppsId) h.pps = &p;
    if (!h.pps || h.pps->spsId != sps.spsId || h.pps->sliceGroups > 1) return std::nullopt;
    const H264PictureParameterSet& pps = *h.pps;
    if (sps.separateColourPlanes && r.bits(2) > 2) return std::nullopt;  // colour_plane_id
    h.frameNum = r.bits(static_cast<int>(sps.log2MaxFrameNum));
    if (!sps.frameMbsOnly) {
        h.fieldPic = r.bit() != 0;
        if (h.fieldPic) h.bottomField = r.bit() != 0;
    }
    // first_mb_in_slice counts pairs of macroblocks in a frame of
    // macroblock-adaptive fields, and those of one field in a field.
    const uint64_t units = uint64_t{sps.widthMbs} * sps.heightMbs / (h.fieldPic || sps.mbAdaptiveFrameField ? 2 : 1);
    if (h.firstMb >= units) return std::nullopt;
    if (idr) h.idrPicId = r.ue();
    // Type 2 stores nothing here. Values that are not read keep their default of 0, so
    // otherPictureThan finds them equal.
    if (sps.pocType == 0) {
        h.pocLsb = r.bits(static_cast<int>(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) h.deltaPocBottom = r.se();
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        h.deltaPoc[0] = r.se();
        if (pps.bottomFieldPicOrderInFramePresent && !h.fieldPic) h.deltaPoc[1] = r.se();
    }
    if (pps.redundantPicCntPresent) {
        h.redundantPicCnt = r.ue();
        if (h.redundantPicCnt > 127) return std::nullopt;
    }
    const bool b = h.sliceType == B;
    const bool predicted = h.sliceType == P || h.sliceType == SP || b;
    if (b) r.bit();  // direct_spatial_mv_pred_flag
    uint32_t refsL0 = pps.refIdxL0Default;
    uint32_t refsL1 = pps.refIdxL1Default;
    if (predicted && r.bit()) {
        refsL0 = r.ue() + 1;
        if (b) refsL1 = r.ue() + 1;
    }
    // A frame has at most 16 references a list, a field 32.
    const uint32_t mostRefs = h.fieldPic ? 32 : 16;
    // Must come before the counts are used, as they bound the loops over list modifications and
    // weights.
    if (predicted && (refsL0 > mostRefs || (b && refsL1 > mostRefs))) return std::nullopt;
    if (!intra && !skipListModification(r, refsL0)) return std::nullopt;
    if (b && !skipListModification(r, refsL1)) return std::nullopt;
    // B slices carry a table only when weightedBipredIdc is 1; with 2 the weights are implicit and
    // nothing is stored.
    if ((pps.weightedPred && (h.sliceType == P || h.sliceType == SP)) || (pps.weightedBipredIdc == 1 && b)) {
        const bool chroma = sps.chromaArrayType() != 0;
        if (r.ue() > 7) return std::nullopt;  // luma_log2_weight_denom
        if (chroma && r.ue() > 7) return std::nullopt;
        if (!skipWeights(r, refsL0, chroma)) return std::nullopt;
        if (b && !skipWeights(r, refsL1, chroma)) return std::nullopt;
    }
    if (h.reference() && !skipRefPicMarking(r, idr)) return std::nullopt;
    if (pps.cabac && h.sliceType != I && h.sliceType != SI) {
        h.cabacInitIdc = r.ue();
        if (h.cabacInitIdc > 2) return std::nullopt;
    }
    const int32_t qpDelta = r.se();
    // Each bit of depth above 8 lowers the limit by 6. At 10 bits it is -12, so a picInitQp of 26
    // passes with a delta of -38 but not with -39.
    const int32_t lowest = -6 * static_cast<int32_t>(sps.bitDepthLuma - 8);
    h.sliceQp = pps.picInitQp + qpDelta;
    if (h.sliceQp < lowest || h.sliceQp > 51) return std::nullopt;
    if (h.sliceType == SP || h.sliceType == SI) {
        if (h.sliceType == SP) r.bit();  // sp_for_switch_flag
        r.se();                          // slice_qs_delta
    }
    if (pps.deblockingFilterControlPresent) {
        const uint32_t idc = r.ue();  // disable_deblocking_filter_idc
        if (idc > 2) return std::nullopt;
        // With 1 the filter is off and no offsets follow in the stream.
        if (idc != 1) {
            const int32_t alpha = r.se();  // slice_alpha_c0_offset_div2
            const int32_t beta = r.se();   // slice_beta_offset_div2
            if (alpha < -6 || alpha > 6 || beta < -6 || beta > 6) return std::nullopt;
        }
    }
    // The reads above are mostly unchecked, so this has to precede taking `end` and returning the
    // header.
    if (r.failed()) return std::nullopt;
    h.end = r.position();
    return h;
}

// One difference is enough. Reference use is compared as zero against nonzero, so two different
// nonzero priorities do not split a picture. idrPicId counts only when both slices are IDR,
// because the test before it has already settled a mismatch. Slice type and quantiser are left
// out, as they may vary within a picture.
bool H264SliceHeader::otherPictureThan(const H264SliceHeader& other) const {
    const bool isIdr = nalType() == 5;
    return frameNum != other.frameNum || ppsId != other.ppsId || fieldPic != other.fieldPic ||
           bottomField != other.bottomField || reference() != other.reference() || isIdr != (other.nalType() == 5) ||
           (isIdr && idrPicId != other.idrPicId) || pocLsb != other.pocLsb || deltaPocBottom != other.deltaPocBottom ||
           deltaPoc[0] != other.deltaPoc[0] || deltaPoc[1] != other.deltaPoc[1];
}

}  // namespace velorin::codec
