// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A phone decoder fed straight, and everything it puts into the video
// exchange (and its size notices), in order.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/VideoDataExchangeCenter.h"
#include "sources/h264/H264VideoDecoder.h"
#include "sources/h264/WZH264Decoder.h"
#include "tests/support/FfmpegDecode.h"
#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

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

// "index WxH" of each frame that arrived, from the stamp each picture carries.
inline std::vector<std::string> stampsOf(const std::vector<std::pair<ChannelRef, media::SampleBufferRef>>& frames) {
    std::vector<std::string> out;
    for (const auto& [channel, sample] : frames) {
        const auto& image = sample->imageBuffer();
        out.push_back(std::to_string(H264StreamMaker::stampedIndex(image->baseAddress(), image->bytesPerRow(),
                                                                   image->width(), image->height())) +
                      " " + std::to_string(image->width()) + "x" + std::to_string(image->height()));
    }
    return out;
}

// For each frame, the index of the reference picture (packed BGRA rows) it
// equals, the one at its own place first, or -1: a stream decoded right
// gives 0, 1, 2 and so on, a picture given twice shows its index twice, a
// lost one leaves a gap.
inline std::vector<int> referenceIndices(const std::vector<std::pair<ChannelRef, media::SampleBufferRef>>& frames,
                                         const std::vector<std::vector<uint8_t>>& reference) {
    std::vector<int> out;
    for (const auto& [channel, sample] : frames) {
        const auto rows = packedRows(*sample->imageBuffer());
        const std::size_t place = out.size();
        int found = place < reference.size() && reference[place] == rows ? static_cast<int>(place) : -1;
        for (std::size_t i = 0; i < reference.size() && found < 0; ++i)
            if (reference[i] == rows) found = static_cast<int>(i);
        out.push_back(found);
    }
    return out;
}

inline std::vector<int> countUp(std::size_t n) {
    std::vector<int> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<int>(i);
    return out;
}

class DecoderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        channel = std::make_shared<Channel>(Channel{2, "127.0.0.1", "4B1C0E0C-7B63-4D0A-9C5E-2D4E0E2A9F11", "phone"});
        recorder = std::make_shared<Recorder>();
        observer = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(key);
        observer->setDelegate(recorder);
        decoder = freshDecoder();
        decoder->setDelegate(recorder);
    }
    // The streams here are fed as fast as they are read, not at a phone's
    // pace: however busy the machine, no picture is dropped as late (the
    // pace tests set the phone's bound themselves).
    std::unique_ptr<WZH264Decoder> freshDecoder() {
        auto fresh = WZH264Decoder::initWithChannel(channel);
        fresh->setMostBehind(std::chrono::hours(1));
        return fresh;
    }
    void TearDown() override {
        decoder.reset();
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(key);
    }
    // Each unit as the link hands it over: a fresh buffer that dies after the
    // call. `oneByOne`: each decoded before the next comes, as a paced
    // phone's slices come to a decoder that keeps up.
    void feed(const std::vector<Unit>& units, bool oneByOne = false) {
        for (Unit body : units) {
            decoder->decode(body);
            if (oneByOne) decoder->waitForDecodedUnits();
        }
    }
    // The iPhone form of the TCP channel: every body goes through the
    // Annex-B scanner first; SPS and PPS travel in one body and are handed
    // over, not decoded.
    void feedAsIphone(const std::vector<Unit>& units, bool oneByOne = false) {
        H264VideoDecoder scanner;
        for (std::size_t i = 0; i < units.size(); ++i) {
            Unit body = units[i];
            if (H264StreamMaker::nalType(units[i]) == 7 && i + 1 < units.size() &&
                H264StreamMaker::nalType(units[i + 1]) == 8) {
                body = H264StreamMaker::parameterSetBody(units[i], units[i + 1]);
                ++i;
            }
            if (scanner.analyticalData(body.data(), static_cast<int64_t>(body.size())) == H264VideoDecoder::lastPps) {
                decoder->setSpsBytes({scanner.pSPS(), static_cast<std::size_t>(scanner.mSpsSize())});
                decoder->setSpsSize(scanner.mSpsSize());
                decoder->setPpsBytes({scanner.pPPS(), static_cast<std::size_t>(scanner.mPpsSize())});
                decoder->setPpsSize(scanner.mPpsSize());
                continue;
            }
            decoder->decode(body);
            if (oneByOne) decoder->waitForDecodedUnits();
        }
    }
    // A fresh decoder fed a stream in the iPhone or the Android form (one
    // unit by one, or as fast as they come), the session drained; the
    // frames that arrived, and only they, are the recorder's.
    void decodeAnew(const std::vector<Unit>& units, bool iphone, bool oneByOne = false) {
        {
            std::lock_guard lock(recorder->mutex);
            recorder->frames.clear();
        }
        decoder = freshDecoder();
        if (iphone)
            feedAsIphone(units, oneByOne);
        else
            feed(units, oneByOne);
        decoder->waitForAsynchronousFrames();
    }
    const std::string key = "wz-h264-decoder-test";
    ChannelRef channel;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<VideoDataObserver> observer;
    std::unique_ptr<WZH264Decoder> decoder;
};

}  // namespace velorin::testing
