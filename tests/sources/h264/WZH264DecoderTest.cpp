// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/WZH264Decoder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "core/VideoDataExchangeCenter.h"
#include "platform/log/Log.h"
#include "sources/h264/H264VideoDecoder.h"
#include "tests/platform/codec/SpsWriter.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::Unit;

namespace {

// Everything the exchange hands out, and the decoder's size notices, in order.
struct Recorder : OutputSampleBufferDelegate, WZH264DecoderDelegate {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<ChannelRef, media::SampleBufferRef>> frames;
    std::vector<std::string> events;

    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sample) override {
        std::lock_guard lock(mutex);
        frames.emplace_back(channel, sample);
        events.push_back("frame " + std::to_string(sample->imageBuffer()->width()));
        arrived.notify_all();
    }
    void h264DecoderDimensionsChanged(codec::VideoDimensions d) override {
        std::lock_guard lock(mutex);
        events.push_back("size " + std::to_string(d.width) + "x" + std::to_string(d.height));
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

class WZH264DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        channel = std::make_shared<Channel>(Channel{2, "127.0.0.1", "4B1C0E0C-7B63-4D0A-9C5E-2D4E0E2A9F11", "phone"});
        recorder = std::make_shared<Recorder>();
        observer = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(key);
        observer->setDelegate(recorder);
        decoder = WZH264Decoder::initWithChannel(channel);
        decoder->setDelegate(recorder);
    }
    void TearDown() override {
        decoder.reset();
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(key);
    }
    // Each unit as the link hands it over: a fresh buffer that dies after the call.
    void feed(const std::vector<Unit>& units) {
        for (Unit body : units) decoder->decode(body);
    }
    const std::string key = "wz-h264-decoder-test";
    ChannelRef channel;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<VideoDataObserver> observer;
    std::unique_ptr<WZH264Decoder> decoder;
};

}  // namespace

TEST_F(WZH264DecoderTest, X264UnitsArriveInTheExchangeAsBgraBarsWithTheChannel) {
    H264StreamMaker maker({.width = 1280, .height = 720});
    const auto units = maker.makeStream(4);
    ASSERT_EQ(H264StreamMaker::nalType(units[0]), 7);
    ASSERT_EQ(H264StreamMaker::nalType(units[1]), 8);
    feed({units[0], units[1]});
    EXPECT_EQ(decoder->spsSize(), static_cast<int64_t>(units[0].size() - 4));
    EXPECT_EQ(decoder->ppsBytes(), Unit(units[1].begin() + 4, units[1].end()));
    EXPECT_FALSE(decoder->hasSession());
    feed({units.begin() + 2, units.end()});
    decoder->waitForAsynchronousFrames();
    ASSERT_EQ(recorder->count(), 4u);
    EXPECT_EQ(decoder->dimensions(), (codec::VideoDimensions{1280, 720}));
    std::lock_guard lock(recorder->mutex);
    for (const auto& [ch, sample] : recorder->frames) {
        EXPECT_EQ(ch, channel);
        const auto& image = sample->imageBuffer();
        ASSERT_EQ(image->format(), media::PixelFormat::BGRA);
        ASSERT_EQ(image->width(), 1280);
        ASSERT_EQ(image->height(), 720);
        EXPECT_EQ(std::any_cast<bool>(sample->attachment(codec::kSampleAttachmentDisplayImmediately)), true);
        for (std::size_t bar = 0; bar < H264StreamMaker::kBars.size(); ++bar) {
            const int x = static_cast<int>((2 * bar + 1) * 1280 / 16);
            const uint8_t* px = image->baseAddress() + 200 * image->bytesPerRow() + 4 * x;
            const auto want = H264StreamMaker::kBars[bar];
            EXPECT_NEAR(px[2], want.r, 4);
            EXPECT_NEAR(px[1], want.g, 4);
            EXPECT_NEAR(px[0], want.b, 11);  // libyuv's BT.709 blue is coarse
        }
    }
}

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
