// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/H264VideoDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using velorin::H264VideoDecoder;
using Bytes = std::vector<uint8_t>;

namespace {

// Joins the parts in order with nothing between them, so each start code has to be passed as a
// part of its own.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kStart4{0, 0, 0, 1};
const Bytes kStart3{0, 0, 1};
// The low five bits of the first byte give the unit type: 0x67 is 7 (SPS), 0x68 is 8 (PPS), 0x06
// is 6 (SEI).
const Bytes kSps{0x67, 0x42, 0xC0, 0x1F, 0xDA};
const Bytes kPps{0x68, 0xCE, 0x3C, 0x80};
const Bytes kSei{0x06, 0x05, 0x01, 0xFF};

// For an empty body data() may be null; the length passed is then 0.
uint32_t scan(H264VideoDecoder& d, const Bytes& body) { return d.analyticalData(body.data(), static_cast<int64_t>(body.size())); }
// Copies the bytes out, so a later scan with the same decoder can't change the result.
Bytes sps(const H264VideoDecoder& d) { return Bytes(d.pSPS(), d.pSPS() + d.mSpsSize()); }
Bytes pps(const H264VideoDecoder& d) { return Bytes(d.pPPS(), d.pPPS() + d.mPpsSize()); }

}  // namespace

// A slice outranks parameter sets in the same body: SPS, PPS and IDR together give 1, not 5. 0x41
// and 0x01 are both type 1 and differ only in the reference bits, hence 2 against 3.
TEST(H264VideoDecoder, ClassifiesBodiesByTheirUnits) {
    const Bytes padding(300, 0xEE);
    struct Case {
        const char* name;
        Bytes body;
        uint32_t result;
    } cases[] = {
        {"empty", {}, 0},
        {"no start code", {0x11, 0x22, 0x33, 0x44, 0x55}, 0},
        {"idr", cat({kStart4, {0x65, 0x88, 0x80}}), 1},
        {"referenced slice", cat({kStart4, {0x41, 0x9A}}), 2},
        {"unreferenced slice", cat({kStart4, {0x01, 0x9A}}), 3},
        {"sps alone", cat({kStart4, kSps}), 4},
        {"sps and pps", cat({kStart4, kSps, kStart4, kPps}), 5},
        {"sps, pps, sei", cat({kStart4, kSps, kStart3, kPps, kStart4, kSei}), 6},
        {"sps, pps, idr", cat({kStart4, kSps, kStart4, kPps, kStart4, {0x65, 0x88}}), 1},
        {"delimiter ignored", cat({kStart4, {0x09, 0xF0}}), 0},
        {"header in the last byte ignored", cat({{0x55}, kStart4, {0x65}}), 0},
        {"length prefix", {0, 0, 0, 2, 0x41, 0x9A}, 2},
        {"start code at 299 found", cat({Bytes(299, 0xEE), kStart3, {0x41, 0x9A}}), 2},
        {"start code at 300 not found", cat({padding, kStart3, {0x41, 0x9A}}), 0},
    };
    // A new decoder for each case, so parameter sets kept from one body can't affect the next.
    for (const Case& c : cases) {
        H264VideoDecoder d;
        EXPECT_EQ(scan(d, c.body), c.result) << c.name;
    }
}

// One decoder takes all three bodies, because what it keeps between scans is under test.
TEST(H264VideoDecoder, KeepsTheParameterSetsOfAParameterBody) {
    H264VideoDecoder d;
    ASSERT_EQ(scan(d, cat({kStart4, kSps, kStart4, kPps})), 5u);
    EXPECT_EQ(sps(d), kSps);
    EXPECT_EQ(pps(d), kPps);
    // An SPS not directly before the PPS is not taken; the old one stays.
    ASSERT_EQ(scan(d, cat({kStart4, {0x68, 0x01, 0x02}})), 5u);
    EXPECT_EQ(sps(d), kSps);
    // The kept size must shrink with the PPS, from 4 bytes to 3, or a stale byte would follow.
    EXPECT_EQ(pps(d), (Bytes{0x68, 0x01, 0x02}));
    // A PPS before an SEI ends at the SEI's start code.
    ASSERT_EQ(scan(d, cat({kStart4, kSps, kStart4, kPps, kStart4, kSei})), 6u);
    EXPECT_EQ(pps(d), kPps);
    EXPECT_EQ(Bytes(d.pSEI(), d.pSEI() + d.mSeiSize()), kSei);
}

TEST(H264VideoDecoder, StartCodeLengths) {
    const Bytes four{0, 0, 0, 1}, three{0, 0, 1, 7}, none{0, 1, 0, 0};
    EXPECT_EQ(H264VideoDecoder::getNALHeaderLen(four.data(), 4), 4);
    EXPECT_EQ(H264VideoDecoder::getNALHeaderLen(four.data(), 3), 0);  // only the 3-byte form with 3 left
    // The 7 after the start code isn't counted.
    EXPECT_EQ(H264VideoDecoder::getNALHeaderLen(three.data(), 3), 3);
    EXPECT_EQ(H264VideoDecoder::getNALHeaderLen(three.data(), 2), 0);
    EXPECT_EQ(H264VideoDecoder::getNALHeaderLen(none.data(), 4), 0);
}
