// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264ClosingSlice.h"

#include <algorithm>

#include "platform/codec/BitReader.h"
#include "platform/codec/BitWriter.h"
#include "platform/codec/CabacEncoder.h"
#include "platform/files/ByteOrder.h"

namespace velorin::codec {

namespace {

// The first slice unit (type 1 or 5) among length-prefixed units.
std::span<const uint8_t> firstSlice(std::span<const uint8_t> sample, std::size_t lengthSize) {
    std::size_t at = 0;
    while (at + lengthSize <= sample.size()) {
        const std::size_t length = bytes::beN(sample.data() + at, lengthSize);
        at += lengthSize;
        if (length == 0 || length > sample.size() - at) break;
        const auto nal = sample.subspan(at, length);
        const int type = nal[0] & 0x1F;
        if (type == 1 || type == 5) return nal;
        at += length;
    }
    return {};
}

// The pcm_sample fields of a macroblock.
void writeSamples(BitWriter& w, const H264ClosingSlice::Macroblock& samples, const H264SequenceParameterSet& sps) {
    w.align(0);  // pcm_alignment_zero_bit
    const auto depthLuma = static_cast<int>(sps.bitDepthLuma);
    for (const uint16_t v : samples.luma) w.bits(v, depthLuma);
    const uint32_t layout = sps.chromaArrayType();
    const std::size_t chroma = layout == 0 ? 0 : layout == 1 ? 64 : layout == 2 ? 128 : 256;
    const auto depthChroma = static_cast<int>(sps.bitDepthChroma);
    for (std::size_t i = 0; i < 2 * chroma; ++i) w.bits(samples.chroma[i], depthChroma);
}

// Context init pairs (m, n) of H.264's CABAC tables for the bins of an
// I_PCM macroblock with no neighbour in its slice: an I slice's mb_type
// (ctxIdx 3); a P slice's mb_skip_flag, mb_type prefix and suffix (11, 14,
// 17) and a B slice's (24, then 27, 30, 31 and 32 for the prefix, 32 for
// the suffix), by cabac_init_idc.
constexpr int kIntraTypeI[2] = {20, -15};
constexpr int kContextsP[3][3][2] = {{{23, 33}, {1, 9}, {5, 57}}, {{22, 25}, {-2, 9}, {2, 65}},
                                     {{29, 16}, {-10, 51}, {26, 16}}};
constexpr int kContextsB[3][5][2] = {{{18, 64}, {26, 67}, {-46, 127}, {-20, 104}, {1, 67}},
                                     {{26, 34}, {57, 2}, {-45, 127}, {-15, 101}, {-4, 76}},
                                     {{20, 40}, {54, 0}, {-32, 127}, {-22, 117}, {-2, 74}}};
// The same for the lower macroblock of a pair, the upper one (I_PCM, not
// skipped) its neighbour above: an I slice's mb_type (4), a P slice's
// mb_skip_flag (12), a B slice's mb_skip_flag and first mb_type bin (25,
// 28); and a pair's mb_field_decoding_flag (70), in I slices and by
// cabac_init_idc.
constexpr int kIntraTypeIBelow[2] = {2, 54};
constexpr int kSkipPBelow[3][2] = {{23, 2}, {34, 0}, {25, 0}};
constexpr int kContextsBBelow[3][2][2] = {{{9, 43}, {16, 90}}, {{19, 22}, {41, 36}}, {{20, 10}, {37, 42}}};
constexpr int kFieldI[2] = {0, 11};
constexpr int kFieldPB[3][2] = {{0, 45}, {13, 15}, {7, 34}};

// One I_PCM macroblock, or with `pair` the upper and lower macroblocks of a
// pair of frame macroblocks.
void writeMacroblocksCabac(BitWriter& w, const H264SliceHeader& header,
                           std::span<const H264ClosingSlice::Macroblock> blocks, const H264SequenceParameterSet& sps,
                           bool pair) {
    w.align(1);  // cabac_alignment_one_bit
    using Context = CabacEncoder::Context;
    const auto context = [&](const int (&p)[2]) { return Context::make(p[0], p[1], header.sliceQp); };
    const uint32_t idc = header.cabacInitIdc;
    const bool intraSlice = header.sliceType == H264SliceHeader::I;
    // The contexts are the slice's: both macroblocks of a pair move them on.
    Context field = context(intraSlice ? kFieldI : kFieldPB[idc]);
    Context typeI[2] = {context(kIntraTypeI), context(kIntraTypeIBelow)};
    Context skipP[2] = {context(kContextsP[idc][0]), context(kSkipPBelow[idc])};
    Context prefixP = context(kContextsP[idc][1]);
    Context suffixP = context(kContextsP[idc][2]);
    Context skipB[2] = {context(kContextsB[idc][0]), context(kContextsBBelow[idc][0])};
    Context firstB[2] = {context(kContextsB[idc][1]), context(kContextsBBelow[idc][1])};
    Context secondB = context(kContextsB[idc][2]);
    Context thirdB = context(kContextsB[idc][3]);
    Context restB = context(kContextsB[idc][4]);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        CabacEncoder coder(w);  // afresh after each block's samples
        const bool fieldFlag = pair && i == 0;  // mb_field_decoding_flag 0: frame macroblocks
        const std::size_t below = i == 0 ? 0 : 1;
        if (intraSlice) {
            if (fieldFlag) coder.decision(field, 0);
            coder.decision(typeI[below], 1);  // mb_type: not I_NxN
        } else if (header.sliceType == H264SliceHeader::P) {
            coder.decision(skipP[below], 0);  // mb_skip_flag
            if (fieldFlag) coder.decision(field, 0);
            coder.decision(prefixP, 1);  // mb_type: intra
            coder.decision(suffixP, 1);  // not I_NxN
        } else {
            coder.decision(skipB[below], 0);  // mb_skip_flag
            if (fieldFlag) coder.decision(field, 0);
            // mb_type: the intra prefix 1 1 1 1 0 1, then not I_NxN.
            coder.decision(firstB[below], 1);
            coder.decision(secondB, 1);
            coder.decision(thirdB, 1);
            for (const uint32_t bin : {1u, 0u, 1u, 1u}) coder.decision(restB, bin);
        }
        coder.terminate(1);  // I_PCM
        writeSamples(w, blocks[i], sps);
    }
    // No end_of_slice_flag follows a pair's upper macroblock.
    CabacEncoder after(w);
    after.terminate(1);  // end_of_slice_flag, its last bit the stop bit
    w.align(0);
}

void writeMacroblocksCavlc(BitWriter& w, const H264SliceHeader& header,
                           std::span<const H264ClosingSlice::Macroblock> blocks, const H264SequenceParameterSet& sps,
                           bool pair) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // mb_type I_PCM, after the P or B types, behind mb_skip_run 0.
        if (header.sliceType != H264SliceHeader::I) w.ue(0);
        if (pair && i == 0) w.bit(0);  // mb_field_decoding_flag: frame macroblocks
        w.ue(header.sliceType == H264SliceHeader::I ? 25 : header.sliceType == H264SliceHeader::P ? 30 : 48);
        writeSamples(w, blocks[i], sps);
    }
    w.bit(1);  // rbsp_stop_one_bit
    w.align(0);
}

}  // namespace

std::optional<H264ClosingSlice> H264ClosingSlice::fromAvcC(std::span<const uint8_t> record) {
    if (record.size() < 7) return std::nullopt;
    H264ClosingSlice closing;
    closing.lengthSize_ = (record[4] & 3u) + 1;
    std::size_t at = 5;
    bool haveSps = false;
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= record.size()) return std::nullopt;
        const std::size_t count = kind == 0 ? record[at] & 0x1Fu : record[at];
        ++at;
        for (std::size_t i = 0; i < count; ++i) {
            if (at + 2 > record.size()) return std::nullopt;
            const std::size_t length = bytes::be16(record.data() + at);
            if (length > record.size() - at - 2) return std::nullopt;
            const auto set = record.subspan(at + 2, length);
            at += 2 + length;
            if (kind == 0 && !haveSps) {
                auto sps = H264SequenceParameterSet::parse(set);
                if (!sps) return std::nullopt;
                closing.sps_ = *sps;
                haveSps = true;
            } else if (kind == 1) {
                if (auto pps = H264PictureParameterSet::parse(set)) closing.pps_.push_back(*pps);
            }
        }
    }
    if (!haveSps || closing.pps_.empty()) return std::nullopt;
    return closing;
}

// first_mb_in_slice counts pairs in a picture of macroblock-adaptive fields.
uint64_t H264ClosingSlice::units() const {
    return uint64_t{sps_.widthMbs} * sps_.heightMbs / closingBlocks();
}

// A picture of fewer than three macroblock rows (pairs of rows) is not
// taken in chunks: the decoder's band of its last rows does not tell it
// apart from its first (see FFmpegDecoder::bandDone).
bool H264ClosingSlice::closable(const H264SliceHeader& header) const {
    return !header.fieldPic && !sps_.separateColourPlanes && header.sliceType != H264SliceHeader::SP &&
           header.sliceType != H264SliceHeader::SI && sps_.heightMbs >= 3 * closingBlocks() &&
           header.firstMb < units() - 1;
}

H264ClosingSlice::Fit H264ClosingSlice::fit(std::span<const uint8_t> sample) const {
    const auto nal = firstSlice(sample, lengthSize_);
    if (nal.size() < 2) return {};
    // A slice header fits in the slice's first bytes but for long lists of
    // weights; then the whole slice is read.
    constexpr std::size_t kHeaderBytes = 512;
    const auto payload = nal.subspan(1);
    unescapeRbsp(payload.first(std::min(payload.size(), kHeaderBytes)), header_);
    auto header = H264SliceHeader::parse(nal[0], header_, sps_, pps_);
    if (!header && payload.size() > kHeaderBytes) {
        unescapeRbsp(payload, header_);
        header = H264SliceHeader::parse(nal[0], header_, sps_, pps_);
    }
    if (!header) {
        // Slice groups are not read: their slices are not damaged for that.
        const bool readable = std::ranges::all_of(
            pps_, [&](const H264PictureParameterSet& p) { return p.sliceGroups == 1 && p.spsId == sps_.spsId; });
        return {readable ? Fit::damaged : Fit::notClosable};
    }
    return {closable(*header) ? Fit::closable : Fit::notClosable, header->nalType() == 5, header->firstMb == 0};
}

bool H264ClosingSlice::write(std::span<const uint8_t> sample, std::span<const Macroblock> samples,
                             std::vector<uint8_t>& out) const {
    if (samples.size() != closingBlocks()) return false;
    const auto nal = firstSlice(sample, lengthSize_);
    if (nal.size() < 2) return false;
    const std::vector<uint8_t> payload = unescapeRbsp(nal.subspan(1));
    const auto header = H264SliceHeader::parse(nal[0], payload, sps_, pps_);
    if (!header || !closable(*header)) return false;

    BitWriter w;
    w.ue(static_cast<uint32_t>(units() - 1));  // first_mb_in_slice: the picture's last
    BitReader r(payload);
    for (std::size_t i = 0; i < header->afterFirstMb; ++i) r.bit();
    for (std::size_t i = header->afterFirstMb; i < header->end; ++i) w.bit(r.bit());
    const bool pair = closingBlocks() == 2;
    if (header->pps->cabac)
        writeMacroblocksCabac(w, *header, samples, sps_, pair);
    else
        writeMacroblocksCavlc(w, *header, samples, sps_, pair);

    // The unit behind its length: the header byte, then the payload with
    // emulation prevention.
    out.assign(lengthSize_, 0);
    out.push_back(nal[0]);
    appendEscapedRbsp(w.bytes(), out);
    const std::size_t length = out.size() - lengthSize_;
    if (lengthSize_ < 4 && length >> (8 * lengthSize_) != 0) return false;
    for (std::size_t i = 0; i < lengthSize_; ++i) out[i] = static_cast<uint8_t>(length >> (8 * (lengthSize_ - 1 - i)));
    return true;
}

}  // namespace velorin::codec
