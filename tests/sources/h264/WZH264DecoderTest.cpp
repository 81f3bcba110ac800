// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/WZH264Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/codec/H264SequenceParameterSet.h"
#include "platform/log/Log.h"
#include "sources/h264/H264VideoDecoder.h"
#include "tests/platform/codec/SpsWriter.h"
#include "tests/sources/h264/DecoderFixture.h"
#include "tests/sources/h264/StreamForms.h"
#include "tests/support/Eventually.h"
#include "tests/support/FfmpegDecode.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::SegmentedStream;
using velorin::testing::StreamForm;
using velorin::testing::Unit;
using velorin::testing::expectedStamps;
using velorin::testing::streamOf;

namespace {

class WZH264DecoderTest : public velorin::testing::DecoderFixture {};

}  // namespace

TEST_F(WZH264DecoderTest, ASizeChangeIsAnnouncedBeforeFramesOfTheNewSize) {
    H264StreamMaker small({.width = 1280, .height = 720, .keyInterval = 2});
    H264StreamMaker large({.width = 1920, .height = 1080});
    feed(small.makeStream(4));  // two IDRs of one size: one notice
    decoder->waitForAsynchronousFrames();
    feed(large.makeStream(2));
    decoder->waitForAsynchronousFrames();
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"size 1280x720", "frame 1280", "frame 1280", "frame 1280",
                                                          "frame 1280", "size 1920x1080", "frame 1920",
                                                          "frame 1920"}));
    EXPECT_EQ(recorder->frames.back().second->imageBuffer()->height(), 1080);
}

TEST_F(WZH264DecoderTest, BadUnitsAreDroppedAndTheNextIdrDecodes) {
    H264StreamMaker maker({.width = 640, .height = 480, .keyInterval = 3});
    const auto units = maker.makeStream(6);  // SPS PPS IDR P P SPS PPS IDR P P
    ASSERT_EQ(units.size(), 10u);
    log::Capture capture;
    // Pictures before the first IDR: dropped without a word.
    feed({units[3], units[4]});
    EXPECT_EQ(capture.countContaining("QD"), 0u);
    // Units too short to carry a NAL header, even an empty one.
    feed({Unit{}, Unit{0, 0, 1}, Unit{0, 0, 0, 1}});
    EXPECT_EQ(capture.countContaining("bytes dropped"), 3u);
    // An IDR with no parameter sets yet.
    feed({units[2]});
    EXPECT_EQ(capture.countContaining("get format description error:"), 1u);
    EXPECT_EQ(capture.countContaining("decode error:"), 1u);
    // Random bytes and a truncated slice inside a running stream.
    log::setEcho(false);
    feed({units[0], units[1], units[2]});
    EXPECT_TRUE(decoder->hasSession());
    EXPECT_EQ(capture.countContaining("get format description error:"), 1u);
    Unit noise{0, 0, 0, 1};
    for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<uint8_t>((i * 2654435761u) >> 13));
    noise[4] = 0x41;
    Unit truncated(units[3].begin(), units[3].begin() + static_cast<std::ptrdiff_t>(units[3].size() / 2));
    feed({noise, truncated, Unit{0, 0, 0, 1, 0x65, 0xFF}});
    feed({units.begin() + 5, units.end()});
    decoder->waitForAsynchronousFrames();
    log::setEcho(true);
    std::lock_guard lock(recorder->mutex);
    ASSERT_GE(recorder->frames.size(), 4u);  // the first IDR and the whole second group
    for (const auto& [ch, sample] : recorder->frames) EXPECT_EQ(sample->imageBuffer()->width(), 640);
}

TEST_F(WZH264DecoderTest, RefusesAStreamDeclaringMoreThan4096PixelsOnASide) {
    log::Capture capture;
    Unit sps{0, 0, 0, 1};
    const auto big = velorin::testing::makeSps(320, 20);  // 5120 x 320
    sps.insert(sps.end(), big.begin(), big.end());
    feed({sps, Unit{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80}, Unit{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}});
    EXPECT_FALSE(decoder->hasSession());
    EXPECT_EQ(decoder->dimensions(), (codec::VideoDimensions{}));
    EXPECT_EQ(capture.countContaining("more than 4096 on a side"), 1u);
    EXPECT_EQ(capture.countContaining("get format description error:-12710"), 1u);
}

TEST_F(WZH264DecoderTest, ParameterSetsFromTheWifiScannerFeedTheDecoder) {
    H264StreamMaker maker({.width = 1280, .height = 720});
    const auto units = maker.makeStream(2);
    Unit body = H264StreamMaker::parameterSetBody(units[0], units[1]);
    H264VideoDecoder scanner;
    ASSERT_EQ(scanner.analyticalData(body.data(), static_cast<int64_t>(body.size())), 5u);
    decoder->setSpsBytes({scanner.pSPS(), static_cast<std::size_t>(scanner.mSpsSize())});
    decoder->setSpsSize(scanner.mSpsSize());
    decoder->setPpsBytes({scanner.pPPS(), static_cast<std::size_t>(scanner.mPpsSize())});
    decoder->setPpsSize(scanner.mPpsSize());
    for (std::size_t i = 2; i < units.size(); ++i) {
        Unit slice = units[i];
        EXPECT_NE(scanner.analyticalData(slice.data(), static_cast<int64_t>(slice.size())), 5u);
        decoder->decode(slice);
    }
    decoder->waitForAsynchronousFrames();
    EXPECT_EQ(recorder->count(), 2u);
}

// Every form reaches the exchange as every picture, in order, at its size,
// whether its units come one by one (the Android form) or through the
// scanner of the iPhone form.
TEST_F(WZH264DecoderTest, EveryPhoneStreamFormArrivesAsEveryPictureInOrder) {
    for (const StreamForm& form : velorin::testing::kStreamForms) {
        const auto& units = streamOf(form);
        for (const bool iphone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << form.name << (iphone ? ", iPhone form" : ", Android form"));
            log::Capture capture;
            decodeAnew(units, iphone);
            std::lock_guard lock(recorder->mutex);
            EXPECT_EQ(velorin::testing::stampsOf(recorder->frames),
                      expectedStamps(form.frames, form.options.width, form.options.height));
            for (const auto& line : capture.lines()) EXPECT_NE(line.level, log::Level::error) << line.text;
        }
    }
}

// The byte-limited forms are what they claim: one slice a picture while
// dark, then many; or a count that changes from one picture to the next.
TEST(PhoneStreamForms, ByteLimitedFormsGrowAndVaryTheirSlices) {
    for (const StreamForm& form : velorin::testing::kStreamForms) {
        if (form.options.sliceMaxBytes == 0 || form.options.width != 640) continue;
        SCOPED_TRACE(form.name);
        const auto slices = H264StreamMaker::slicesPerPicture(streamOf(form));
        ASSERT_EQ(slices.size(), static_cast<std::size_t>(form.frames));
        if (form.options.darkFrames > 0) {
            const auto dark = static_cast<std::size_t>(form.options.darkFrames);
            EXPECT_EQ(std::count(slices.begin(), slices.begin() + static_cast<std::ptrdiff_t>(dark), 1),
                      static_cast<std::ptrdiff_t>(dark));
            EXPECT_GT(*std::min_element(slices.begin() + static_cast<std::ptrdiff_t>(dark), slices.end()), 1);
        } else {
            for (std::size_t i = 1; i < slices.size(); ++i) EXPECT_NE(slices[i], slices[i - 1]) << "picture " << i;
        }
    }
}

// The reordered and changing streams are what they claim: the parameter
// sets of the segments differ at one size, B slices come in three of them,
// one goes from one slice a picture to several and two change from one to
// several and back picture by picture, those of a fixed slice count have it
// in every picture, and each is of its chroma layout and bit depth.
TEST(PhoneStreamForms, ReorderedAndChangingStreamsAreWhatTheyClaim) {
    for (const SegmentedStream& stream : velorin::testing::kReorderedAndChangingStreams) {
        SCOPED_TRACE(stream.name);
        const auto& segments = velorin::testing::segmentsOf(stream);
        std::vector<Unit> parameterSets;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& segment = segments[i];
            ASSERT_GE(segment.size(), 2u);
            EXPECT_EQ(H264StreamMaker::nalType(segment[0]), 7);
            const auto sps = codec::H264SequenceParameterSet::parse(std::span(segment[0]).subspan(4));
            ASSERT_TRUE(sps);
            EXPECT_EQ(sps->bitDepthLuma, static_cast<uint32_t>(stream.segments[i].options.bitDepth));
            EXPECT_EQ(sps->chromaFormatIdc, static_cast<uint32_t>(stream.segments[i].options.chroma == 444 ? 3
                                                                  : stream.segments[i].options.chroma == 422 ? 2
                                                                                                             : 1));
            parameterSets.push_back(H264StreamMaker::parameterSetBody(segment[0], segment[1]));
        }
        for (std::size_t i = 1; i < segments.size(); ++i) {
            EXPECT_NE(parameterSets[i], parameterSets[i - 1]);
            EXPECT_EQ(stream.segments[i].options.width, stream.segments[0].options.width);
            EXPECT_EQ(stream.segments[i].options.height, stream.segments[0].options.height);
        }
        const auto units = velorin::testing::unitsOf(stream);
        std::size_t bSlices = 0;
        for (const Unit& u : units) bSlices += H264StreamMaker::nalType(u) == 1 && H264StreamMaker::sliceType(u) == 1;
        EXPECT_EQ(bSlices > 0, stream.segments[0].options.bFrames > 0);
        const auto slices = H264StreamMaker::slicesPerPicture(units);
        const auto& options = stream.segments[0].options;
        if (options.sliceMaxBytes > 0) {
            EXPECT_EQ(slices.front(), 1);
            EXPECT_GT(*std::max_element(slices.begin(), slices.end()), 1);
            if (options.darkEveryOther) {
                std::size_t turns = 0;  // from one slice to several or back
                for (std::size_t i = 1; i < slices.size(); ++i) turns += (slices[i] == 1) != (slices[i - 1] == 1);
                EXPECT_GE(turns, slices.size() / 2);
            }
        } else {
            EXPECT_EQ(std::count(slices.begin(), slices.end(), stream.segments[0].options.slices),
                      static_cast<std::ptrdiff_t>(slices.size()));
        }
    }
}

// Streams that reorder their pictures (one slice a picture, several, or a
// switch from one to several), an encoder that restarts with other
// parameter sets at the same size, 4:2:2 and 4:4:4 pictures of several
// slices from the session's first on or of one and several by turns, and
// 10-bit pictures: every picture arrives once, in order, as FFmpeg decodes
// it, the last ones when the stream ends (as a link closes).
TEST_F(WZH264DecoderTest, ReorderedAndChangingStreamsArriveOnceEachAsFFmpegDecodesThem) {
    for (const SegmentedStream& stream : velorin::testing::kReorderedAndChangingStreams) {
        const auto units = velorin::testing::unitsOf(stream);
        const auto reference = velorin::testing::referenceOf(stream);
        ASSERT_FALSE(reference.empty()) << stream.name;
        for (const bool iphone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << stream.name << (iphone ? ", iPhone form" : ", Android form"));
            log::Capture capture;
            decodeAnew(units, iphone);
            std::lock_guard lock(recorder->mutex);
            EXPECT_EQ(velorin::testing::referenceIndices(recorder->frames, reference),
                      velorin::testing::countUp(reference.size()));
            for (const auto& line : capture.lines()) EXPECT_NE(line.level, log::Level::error) << line.text;
        }
    }
}

// Every picture of every form is the one FFmpeg decodes from the same
// stream, sample for sample, whichever way its units come.
TEST_F(WZH264DecoderTest, EveryPictureIsTheOneFFmpegDecodes) {
    for (const StreamForm& form : velorin::testing::kStreamForms) {
        const auto& units = streamOf(form);
        const auto reference = velorin::testing::ffmpegPictures(units, form.options.width, form.options.height);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(form.frames)) << form.name;
        for (const bool iphone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << form.name << (iphone ? ", iPhone form" : ", Android form"));
            decodeAnew(units, iphone);
            std::lock_guard lock(recorder->mutex);
            ASSERT_EQ(recorder->frames.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i)
                EXPECT_TRUE(velorin::testing::packedRows(*recorder->frames[i].second->imageBuffer()) == reference[i])
                    << "picture " << i;
        }
    }
}

// Two layouts FFmpeg decodes, each picture taken slice by slice as it comes:
// RGB-coded pictures (High 4:4:4 with the GBR matrix) show their samples as
// they were coded, no matrix between (lossless, the very colours drawn);
// and pictures whose SPS crops rows at the top, which end where the coded
// picture ends. Every picture is FFmpeg's, sample for sample, in both forms,
// the units decoded one by one (as a paced phone's) or as fast as they come.
TEST_F(WZH264DecoderTest, RgbCodedAndTopCroppedPicturesAreTheOnesFFmpegDecodes) {
    struct Case {
        const char* name;
        H264StreamMaker::Options options;
    };
    const Case cases[] = {
        {"RGB, lossless, 4 slices a picture",
         {.width = 320, .height = 192, .keyInterval = 6, .stampIndex = true, .slices = 4, .lossless = true,
          .rgb = true}},
        {"RGB, grain, slices of at most 1200 bytes",
         {.width = 320, .height = 192, .keyInterval = 6, .stampIndex = true, .sliceMaxBytes = 1200, .grain = true,
          .rgb = true}},
        {"16 rows cropped at the top, slices of at most 1200 bytes",
         {.width = 640, .height = 368, .keyInterval = 6, .stampIndex = true, .sliceMaxBytes = 1200, .grain = true,
          .cropTop = 16}},
        {"128 rows cropped at the top, 4 slices a picture",
         {.width = 640, .height = 368, .keyInterval = 6, .slices = 4, .grain = true, .cropTop = 128}},
        {"128 rows cropped at the top, no deblocking, 4 slices a picture",
         {.width = 640, .height = 368, .keyInterval = 6, .slices = 4, .grain = true, .cropTop = 128,
          .deblock = false}},
        {"128 rows cropped at the top, interlaced, 4 slices a picture",
         {.width = 640, .height = 368, .keyInterval = 6, .slices = 4, .grain = true, .interlaced = true,
          .cropTop = 128}},
    };
    constexpr int kFrames = 12;
    for (const Case& c : cases) {
        H264StreamMaker maker(c.options);
        const auto units = maker.makeStream(kFrames);
        const int width = c.options.width, height = c.options.height - c.options.cropTop;
        auto reference = velorin::testing::ffmpegPictures(units, width, height, c.options.rgb ? 0 : 420);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames)) << c.name;
        if (c.options.lossless) {
            for (int i = 0; i < kFrames; ++i) {
                std::vector<uint8_t> drawn;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const auto colour = maker.rgbAt(x, y, i);
                        drawn.insert(drawn.end(), {colour.b, colour.g, colour.r, 255});
                    }
                ASSERT_TRUE(reference[static_cast<std::size_t>(i)] == drawn) << c.name << ", picture " << i;
            }
        }
        for (const auto& [iphone, oneByOne] : {std::pair{false, true}, {true, true}, {false, false}}) {
            SCOPED_TRACE(::testing::Message() << c.name << (iphone ? ", iPhone form" : ", Android form")
                                              << (oneByOne ? ", one unit by one" : ", at once"));
            log::Capture capture;
            decodeAnew(units, iphone, oneByOne);
            std::lock_guard lock(recorder->mutex);
            ASSERT_EQ(recorder->frames.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i)
                EXPECT_TRUE(velorin::testing::packedRows(*recorder->frames[i].second->imageBuffer()) == reference[i])
                    << "picture " << i;
            for (const auto& line : capture.lines()) EXPECT_NE(line.level, log::Level::error) << line.text;
        }
    }
}

// The last picture of a stream leaves with its last slice, nothing after it
// needed: of one slice a picture, and of a byte-limited stream whose last
// picture has many; the end of the stream (the link closes) adds none. The
// same for pictures of macroblock-adaptive fields, of one slice and of four.
TEST_F(WZH264DecoderTest, TheLastPictureLeavesWithItsLastSlice) {
    for (const int slices : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "interlaced, " << slices << " slices a picture");
        {
            std::lock_guard lock(recorder->mutex);
            recorder->frames.clear();
        }
        H264StreamMaker maker({.width = 320, .height = 192, .stampIndex = true, .slices = slices, .interlaced = true});
        const auto units = maker.makeStream(6);
        ASSERT_EQ(H264StreamMaker::slicesPerPicture(units).back(), slices);
        decoder = WZH264Decoder::initWithChannel(channel);
        feed(units);
        EXPECT_TRUE(velorin::test::eventually([&] { return recorder->count() == 6; }));
        decoder->waitForAsynchronousFrames();
        EXPECT_EQ(recorder->count(), 6u);
    }
    for (const std::size_t f : {std::size_t{4}, std::size_t{7}}) {
        const StreamForm& form = velorin::testing::kStreamForms[f];
        SCOPED_TRACE(form.name);
        const bool oneSlice = form.options.slices == 1 && form.options.sliceMaxBytes == 0;
        ASSERT_TRUE(oneSlice || form.options.sliceMaxBytes > 0);
        if (!oneSlice) {
            ASSERT_GT(H264StreamMaker::slicesPerPicture(streamOf(form)).back(), 1);
        }
        {
            std::lock_guard lock(recorder->mutex);
            recorder->frames.clear();
        }
        decoder = WZH264Decoder::initWithChannel(channel);
        feed(streamOf(form));
        const auto all = static_cast<std::size_t>(form.frames);
        EXPECT_TRUE(velorin::test::eventually([&] { return recorder->count() == all; }));
        decoder->waitForAsynchronousFrames();
        EXPECT_EQ(recorder->count(), all);
    }
}

// Units fed far faster than the decoder goes, across two size changes: the
// old session's queue is full each time, and every picture still comes out,
// in order, each size announced before its first picture.
TEST_F(WZH264DecoderTest, ASizeChangeAtFullSpeedLosesNoPicture) {
    H264StreamMaker large({.width = 1280, .height = 720, .stampIndex = true});
    H264StreamMaker small({.width = 640, .height = 360, .stampIndex = true, .slices = 2});
    H264StreamMaker largeAgain({.width = 1280, .height = 720, .stampIndex = true});
    const auto first = large.makeStream(40);
    const auto second = small.makeStream(24);
    const auto third = largeAgain.makeStream(4);
    feed(first);
    feed(second);
    feed(third);
    decoder->waitForAsynchronousFrames();
    std::lock_guard lock(recorder->mutex);
    auto want = expectedStamps(40, 1280, 720);
    for (const auto& s : expectedStamps(24, 640, 360)) want.push_back(s);
    for (const auto& s : expectedStamps(4, 1280, 720)) want.push_back(s);
    EXPECT_EQ(velorin::testing::stampsOf(recorder->frames), want);
    std::vector<std::string> notices;
    std::size_t framesBefore = 0;
    for (const auto& e : recorder->events) {
        if (e.rfind("size", 0) == 0)
            notices.push_back(e + " after " + std::to_string(framesBefore));
        else
            ++framesBefore;
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"size 1280x720 after 0", "size 640x360 after 40",
                                                 "size 1280x720 after 64"}));
}

// A damaged slice costs its picture only: the pictures around it and the
// next IDR's group arrive.
TEST_F(WZH264DecoderTest, ADamagedSliceDropsItsPictureOnly) {
    H264StreamMaker maker({.width = 640, .height = 480, .keyInterval = 6, .stampIndex = true, .slices = 4});
    auto units = maker.makeStream(12);
    // The third slice of picture 2: SPS PPS, 4 IDR slices, 4 slices of
    // picture 1, then picture 2.
    Unit& damaged = units[2 + 4 + 4 + 2];
    ASSERT_EQ(H264StreamMaker::nalType(damaged), 1);
    for (std::size_t i = 12; i < damaged.size(); i += 5) damaged[i] ^= 0x5A;
    log::Capture capture;
    log::setEcho(false);
    feed(units);
    decoder->waitForAsynchronousFrames();
    log::setEcho(true);
    EXPECT_EQ(capture.countContaining("damaged by corrupt input"), 1u);
    std::lock_guard lock(recorder->mutex);
    auto want = expectedStamps(2, 640, 480);
    for (const auto& s : expectedStamps(9, 640, 480, 3)) want.push_back(s);
    const auto got = velorin::testing::stampsOf(recorder->frames);
    ASSERT_EQ(got.size(), want.size());
    // Pictures that refer to the damaged one may carry its traces until the
    // next IDR (picture 6); from there on every stamp reads back.
    using Stamps = std::vector<std::string>;
    EXPECT_EQ(Stamps(got.begin(), got.begin() + 2), Stamps(want.begin(), want.begin() + 2));
    EXPECT_EQ(Stamps(got.end() - 6, got.end()), Stamps(want.end() - 6, want.end()));
}

// A delimiter before every picture and SEI units: consumed quietly, with no
// error line.
TEST_F(WZH264DecoderTest, DelimitersAndSeiLogNoError) {
    H264StreamMaker maker({.width = 320, .height = 240, .keepSei = true, .accessUnitDelimiters = true});
    const auto units = maker.makeStream(30);
    std::size_t delimiters = 0;
    for (const Unit& u : units) delimiters += H264StreamMaker::nalType(u) == 9;
    ASSERT_EQ(delimiters, 30u);
    log::Capture capture;
    feed(units);
    decoder->waitForAsynchronousFrames();
    EXPECT_EQ(recorder->count(), 30u);
    for (const auto& line : capture.lines()) EXPECT_NE(line.level, log::Level::error) << line.text;
}
