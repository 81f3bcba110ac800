// SPDX-License-Identifier: GPL-3.0-or-later
// Colours through the phone decoder. The streams are lossless, so the
// decoder gets the encoded samples back and every BGRA pixel can be held to
// within one level of the exact BT.709 matrix. This file is built twice: with
// the kernel this CPU chooses, and run with VELORIN_NO_AVX2=1 for the plain
// loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/RgbRows.h"
#include "tests/sources/h264/DecoderFixture.h"
#include "tests/support/Bt709.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::Yuv;

namespace {

class WZH264DecoderColourTest : public velorin::testing::DecoderFixture {
protected:
    // The largest difference from the matrix over the pixels of the first
    // `rows` rows of every frame, given each pixel's samples.
    template <typename SampleAt>
    int worstError(int rows, SampleAt sampleAt) {
        std::lock_guard lock(recorder->mutex);
        int worst = 0;
        for (std::size_t f = 0; f < recorder->frames.size(); ++f) {
            const auto& image = recorder->frames[f].second->imageBuffer();
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < image->width(); ++x) {
                    const Yuv s = sampleAt(x, y, static_cast<int>(f));
                    const auto want = velorin::testing::bt709::toRgb(s.y, s.cb, s.cr, true);
                    const uint8_t* px = image->baseAddress() + y * image->bytesPerRow() + 4 * x;
                    using velorin::testing::bt709::byteOf;
                    worst = std::max({worst, std::abs(px[2] - byteOf(want.r)), std::abs(px[1] - byteOf(want.g)),
                                      std::abs(px[0] - byteOf(want.b)), px[3] == 255 ? 0 : 255});
                }
        }
        return worst;
    }
};

}  // namespace

TEST_F(WZH264DecoderColourTest, TheKernelIsTheOneAskedFor) {
    const char* off = std::getenv("VELORIN_NO_AVX2");
    const bool plain = (off && *off && std::string_view(off) != "0") || !imaging::cpuHasAvx2();
    EXPECT_STREQ(imaging::yuv::rgbRowsChoice().name, plain ? "plain" : "avx2");
}

TEST_F(WZH264DecoderColourTest, BarsArriveInTheExchangeWithTheChannelWithinOneLevel) {
    H264StreamMaker maker({.width = 1280, .height = 720, .lossless = true});
    const auto units = maker.makeStream(4);
    ASSERT_EQ(H264StreamMaker::nalType(units[0]), 7);
    ASSERT_EQ(H264StreamMaker::nalType(units[1]), 8);
    feed({units[0], units[1]});
    EXPECT_EQ(decoder->spsSize(), static_cast<int64_t>(units[0].size() - 4));
    EXPECT_EQ(decoder->ppsBytes(), velorin::testing::Unit(units[1].begin() + 4, units[1].end()));
    EXPECT_FALSE(decoder->hasSession());
    feed({units.begin() + 2, units.end()});
    decoder->waitForAsynchronousFrames();
    ASSERT_EQ(recorder->count(), 4u);
    EXPECT_EQ(decoder->dimensions(), (codec::VideoDimensions{1280, 720}));
    {
        std::lock_guard lock(recorder->mutex);
        for (const auto& [ch, sample] : recorder->frames) {
            EXPECT_EQ(ch, channel);
            const auto& image = sample->imageBuffer();
            ASSERT_EQ(image->format(), media::PixelFormat::BGRA);
            ASSERT_EQ(image->width(), 1280);
            ASSERT_EQ(image->height(), 720);
            EXPECT_EQ(std::any_cast<bool>(sample->attachment(codec::kSampleAttachmentDisplayImmediately)), true);
        }
    }
    const auto bar = [](int x) {
        return H264StreamMaker::yuvOf(H264StreamMaker::kBars[H264StreamMaker::barAt(x, 1280)]);
    };
    EXPECT_LE(worstError(720 * 3 / 4, [&](int x, int, int) {
                  const Yuv chroma = bar(x / 2 * 2);
                  return Yuv{bar(x).y, chroma.cb, chroma.cr};
              }),
              1);
}

// Every pixel its own luma and every block its own chroma, through all 256
// values of each: within one level everywhere.
TEST_F(WZH264DecoderColourTest, RampsArriveWithinOneLevelOfTheMatrix) {
    H264StreamMaker maker({.width = 640, .height = 480, .lossless = true, .ramps = true});
    feed(maker.makeStream(3));
    decoder->waitForAsynchronousFrames();
    ASSERT_EQ(recorder->count(), 3u);
    EXPECT_LE(worstError(480, [](int x, int y, int f) { return H264StreamMaker::sampleAt(x, y, f); }), 1);
}

// 4:2:2 and 4:4:4 streams, bars and ramps, each chroma sample the one of
// its pixels' layout: within one level of the matrix in every channel.
TEST_F(WZH264DecoderColourTest, FourTwoTwoAndFourFourFourArriveWithinOneLevelOfTheMatrix) {
    for (const int chroma : {422, 444}) {
        const int stepX = chroma == 444 ? 1 : 2;
        for (const bool ramps : {false, true}) {
            SCOPED_TRACE(::testing::Message() << chroma << (ramps ? " ramps" : " bars"));
            {
                std::lock_guard lock(recorder->mutex);
                recorder->frames.clear();
            }
            decoder = WZH264Decoder::initWithChannel(channel);
            H264StreamMaker maker({.width = 640, .height = 360, .lossless = true, .ramps = ramps, .chroma = chroma});
            feed(maker.makeStream(3));
            decoder->waitForAsynchronousFrames();
            ASSERT_EQ(recorder->count(), 3u);
            const auto bar = [](int x) {
                return H264StreamMaker::yuvOf(H264StreamMaker::kBars[H264StreamMaker::barAt(x, 640)]);
            };
            if (ramps)
                EXPECT_LE(worstError(360,
                                     [&](int x, int y, int f) {
                                         const Yuv own = H264StreamMaker::sampleAt(x, y, f);
                                         const Yuv shared = H264StreamMaker::sampleAt(x / stepX * stepX, y, f);
                                         return Yuv{own.y, shared.cb, shared.cr};
                                     }),
                          1);
            else
                EXPECT_LE(worstError(360 * 3 / 4,
                                     [&](int x, int, int) {
                                         const Yuv shared = bar(x / stepX * stepX);
                                         return Yuv{bar(x).y, shared.cb, shared.cr};
                                     }),
                          1);
        }
    }
}
