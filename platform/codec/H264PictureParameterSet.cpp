// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264PictureParameterSet.h"

#include "platform/codec/BitReader.h"
#include "platform/codec/H264SequenceParameterSet.h"

namespace velorin::codec {

// Reads a PPS field by field, in bit order, after removing the emulation prevention bytes. Values
// out of range end the parse at once.
std::optional<H264PictureParameterSet> H264PictureParameterSet::parse(std::span<const uint8_t> nal) {
    if (nal.size() < 2 || (nal[0] & 0x1F) != 8) return std::nullopt;
    const std::vector<uint8_t> rbsp = unescapeRbsp(nal.subspan(1));
    BitReader r(rbsp);
    H264PictureParameterSet pps;
    pps.ppsId = r.ue();
    pps.spsId = r.ue();
    if (pps.ppsId > 255 || pps.spsId > 31) return std::nullopt;
    pps.cabac = r.bit() != 0;
    pps.bottomFieldPicOrderInFramePresent = r.bit() != 0;
    const uint32_t groups = r.ue();
    if (groups > 7) return std::nullopt;
    pps.sliceGroups = groups + 1;
    // With several slice groups other fields come next, so parsing stops and the later members
    // keep their defaults.
    if (pps.sliceGroups > 1) return r.failed() ? std::nullopt : std::optional(pps);
    const uint32_t l0 = r.ue();
    const uint32_t l1 = r.ue();
    // Checked before adding one: 31 becomes 32 references, and a huge value cannot wrap to 0.
    if (l0 > 31 || l1 > 31) return std::nullopt;
    pps.refIdxL0Default = l0 + 1;
    pps.refIdxL1Default = l1 + 1;
    pps.weightedPred = r.bit() != 0;
    pps.weightedBipredIdc = r.bits(2);
    const int32_t qp = r.se();
    if (qp < -26 - 42 || qp > 25) return std::nullopt;  // down to -(26 + QpBdOffset) for 14 bits
    pps.picInitQp = 26 + qp;
    // Read only to reach the flags behind it.
    r.se();   // pic_init_qs_minus26
    r.se();   // chroma_qp_index_offset
    pps.deblockingFilterControlPresent = r.bit() != 0;
    r.bit();  // constrained_intra_pred_flag
    pps.redundantPicCntPresent = r.bit() != 0;
    // One check here covers the reads above, so a PPS cut short is refused.
    if (r.failed()) return std::nullopt;
    return pps;
}

}  // namespace velorin::codec
