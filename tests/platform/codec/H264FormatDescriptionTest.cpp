// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264FormatDescription.h"

#include <gtest/gtest.h>

#include "platform/codec/H264SequenceParameterSet.h"
#include "platform/log/Log.h"
#include "tests/platform/codec/SpsWriter.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using namespace velorin::codec;
using velorin::testing::Crop;
using velorin::testing::makeSps;

namespace {

// A unit's low five header bits give its type: 0x68 & 0x1F is 8, a picture parameter set. The
// refusal tests also pass this where a sequence parameter set belongs.
const std::vector<uint8_t> kPps{0x68, 0xCE, 0x3C, 0x80};

// The sequence set goes before the picture set, an order createH264FormatDescription insists on; 4
// is the size in bytes of the length before each unit.
media::FormatDescriptionRef describe(const std::vector<uint8_t>& sps, CodecStatus* status) {
    const std::span<const uint8_t> sets[] = {sps, kPps};
    return createH264FormatDescription(sets, 4, status);
}

}  // namespace

// Cropping counts in chroma samples, so a unit is 2 luma columns or 2 luma rows, and 4 rows with
// field coding. The last case gives 32 - 2 * (1 + 1) = 28 each way; the cropped field case gives
// 34 * 2 * 16 = 1088 rows, less 2 * 4, so 1080.
TEST(H264SequenceParameterSet, SizesComeFromTheMacroblockGridAndTheCroppingWindow) {
    struct Case {
        uint32_t widthMbs, heightMbs;
        Crop crop;
        bool frameMbsOnly;
        int64_t width, height;
    } cases[] = {
        {120, 68, {0, 0, 0, 4}, true, 1920, 1080},  // 1088 cropped by 4 chroma rows
        {80, 45, {}, true, 1280, 720},
        {40, 15, {}, false, 640, 480},               // field coding: map units are two rows
        {120, 34, {0, 0, 0, 2}, false, 1920, 1080},  // field crop unit is 4 rows
        {2, 2, {1, 1, 1, 1}, true, 28, 28},
    };
    for (const Case& c : cases) {
        const auto sps = H264SequenceParameterSet::parse(makeSps(c.widthMbs, c.heightMbs, c.crop, c.frameMbsOnly));
        ASSERT_TRUE(sps) << c.width << "x" << c.height;
        EXPECT_EQ(sps->width, c.width);
        EXPECT_EQ(sps->height, c.height);
    }
}

// Each input breaks a different rule: wrong unit type, early end, a crop of (8 + 8) * 2 = 32
// columns that uses up all 2 * 16, and a zero run that never reaches a 1 bit. The zeros keep the
// 0x67 header so that they are refused for their body and not their type.
TEST(H264SequenceParameterSet, RefusesWhatIsNotAWholeSps) {
    auto sps = makeSps(80, 45);
    EXPECT_FALSE(H264SequenceParameterSet::parse(kPps));
    EXPECT_FALSE(H264SequenceParameterSet::parse(std::span(sps).first(6)));  // truncated
    EXPECT_FALSE(H264SequenceParameterSet::parse(makeSps(2, 2, {8, 8, 0, 0})));  // crop wider than the picture
    std::vector<uint8_t> zeros(40, 0);
    zeros[0] = 0x67;
    EXPECT_FALSE(H264SequenceParameterSet::parse(zeros));  // an Exp-Golomb code with no end
}

TEST(H264SequenceParameterSet, ReadsX264HighProfileSets) {
    velorin::testing::H264StreamMaker maker({.width = 1920, .height = 1080, .preset = "veryfast"});
    const auto units = maker.encode(1);
    ASSERT_GE(units.size(), 3u);
    ASSERT_EQ(velorin::testing::H264StreamMaker::nalType(units[0]), 7);
    // The encoder's units begin with a 4-byte start code, which the parser does not take.
    const auto sps = H264SequenceParameterSet::parse(std::span(units[0]).subspan(4));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->profileIdc, 100);
    EXPECT_EQ(sps->width, 1920);
    EXPECT_EQ(sps->height, 1080);
    // 1080 rows need 67.5 macroblocks, so 68 are coded: 68 * 16 = 1088 before cropping.
    EXPECT_EQ(sps->codedHeight, 1088);
}

TEST(H264FormatDescription, CarriesTheCroppedSizeAndAnAvcCRecord) {
    CodecStatus status = CodecStatus::parameterError;
    const auto format = describe(makeSps(120, 68, {0, 0, 0, 4}), &status);
    ASSERT_TRUE(format);
    EXPECT_EQ(status, CodecStatus::success);
    EXPECT_EQ(format->codecType(), media::codec::h264);
    EXPECT_EQ(videoDimensions(format), (VideoDimensions{1920, 1080}));
    // any_cast throws if the extension is absent or holds another type, which also fails the test.
    const auto avcC = std::any_cast<std::vector<uint8_t>>(format->extension(kAvcCExtension));
    ASSERT_GE(avcC.size(), 8u);
    EXPECT_EQ(avcC[0], 1);
    // The low two bits hold the length size minus one.
    EXPECT_EQ(avcC[4] & 3, 3);  // 4-byte lengths
}

TEST(H264FormatDescription, RefusesOversizedAndMalformedParameterSets) {
    // Has to exist before the first refusal, since both oversized sets, one too wide and one too
    // high, are counted from it.
    log::Capture capture;
    CodecStatus status = CodecStatus::success;
    EXPECT_FALSE(describe(makeSps(257, 10), &status));  // 4112 wide
    EXPECT_EQ(status, CodecStatus::invalidFormatDescription);
    EXPECT_FALSE(describe(makeSps(10, 257), &status));
    EXPECT_EQ(capture.countContaining("more than 4096 on a side"), 2u);
    EXPECT_TRUE(describe(makeSps(256, 135), &status));  // 4096x2160 is allowed

    // The sets themselves are good here; what is refused is their order, a missing picture set,
    // and a length size of 3, where avcC allows 1, 2 or 4.
    const auto sps = makeSps(80, 45);
    const std::span<const uint8_t> swapped[] = {kPps, sps};
    EXPECT_FALSE(createH264FormatDescription(swapped, 4, &status));
    const std::span<const uint8_t> one[] = {sps};
    EXPECT_FALSE(createH264FormatDescription(one, 4, &status));
    const std::span<const uint8_t> ok[] = {sps, kPps};
    EXPECT_FALSE(createH264FormatDescription(ok, 3, &status));
}
