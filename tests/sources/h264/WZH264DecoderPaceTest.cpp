// SPDX-License-Identifier: GPL-3.0-or-later
// A phone decoder that falls behind the phone: the link that feeds it never
// waits; the pictures it cannot take in time are dropped up to one it can
// start from, and none it shows lacks a picture dropped. And the SEI
// recovery point by which a stream without IDRs marks such pictures.
#include "sources/h264/WZH264Decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/log/Log.h"
#include "sources/h264/RecoveryPoint.h"
#include "tests/sources/h264/DecoderFixture.h"
#include "tests/support/FfmpegDecode.h"
#include "tests/support/PhonePictures.h"

namespace velorin::testing {
namespace {

using namespace std::chrono_literals;

// A recorder whose first picture holds the decoder's thread until released,
// as a decoder thread that gets no processor for a while.
struct HeldRecorder : Recorder {
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool open = false, holding = false;
    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sample) override {
        {
            std::unique_lock lock(gateMutex);
            if (!open) {
                holding = true;
                gateChanged.notify_all();
                gateChanged.wait(lock, [&] { return open; });
            }
        }
        Recorder::outputSampleBuffer(channel, sample);
    }
    void release() {
        std::lock_guard lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    }
    bool waitHolding() {
        std::unique_lock lock(gateMutex);
        return gateChanged.wait_for(lock, 5s, [&] { return holding; });
    }
};

class DecoderPaceTest : public DecoderFixture, public ::testing::WithParamInterface<int> {};

// Pictures 0 to 4 reach the decoder, whose thread is then held as it gives
// out the first (an IDR picture goes out as the next begins, so picture 1 is
// in its hands and ends whole); more than kMostBehind later picture 5 comes:
// it, the waiting 2 to 4 and those after it are dropped up to the IDR at 30,
// from which decoding goes on. Every picture given out is FFmpeg's own
// decode of the whole stream at its place; the feeding never waited for the
// held decoder.
TEST_P(DecoderPaceTest, PicturesTheDecoderCannotTakeInTimeAreDroppedUpToTheNextIdr) {
    H264StreamMaker::Options options;
    options.width = 320;
    options.height = 240;
    options.keyInterval = 30;
    options.stampIndex = true;
    options.slices = GetParam();
    const auto pictures = encodePhonePictures(options, 40);
    ASSERT_EQ(pictures.size(), 40u);
    std::vector<Unit> stream;
    for (const auto& picture : pictures) stream.insert(stream.end(), picture.units.begin(), picture.units.end());
    const auto reference = ffmpegPictures(stream, options.width, options.height);
    ASSERT_EQ(reference.size(), 40u);

    auto held = std::make_shared<HeldRecorder>();
    observer->setDelegate(held);
    decoder->setDelegate(held);
    decoder->setMostBehind(WZH264Decoder::kMostBehind);
    log::Capture capture;
    const auto feedPictures = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) feed(pictures[i].units);
    };
    feedPictures(0, 5);
    ASSERT_TRUE(held->waitHolding());
    std::this_thread::sleep_for(WZH264Decoder::kMostBehind + 100ms);
    // Should feeding wait for the held decoder, the watchdog lets it go on.
    std::atomic<bool> fed{false}, watchdogOpened{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !fed; ++i) std::this_thread::sleep_for(10ms);
        if (!fed) watchdogOpened = true;
        held->release();
    });
    feedPictures(5, 40);
    fed = true;
    watchdog.join();
    EXPECT_FALSE(watchdogOpened) << "the feeding waited for the decoder";
    decoder->waitForAsynchronousFrames();

    std::vector<int> expected = {0, 1};
    for (int i = 30; i < 40; ++i) expected.push_back(i);
    std::lock_guard lock(held->mutex);
    EXPECT_EQ(referenceIndices(held->frames, reference), expected);
    EXPECT_EQ(decoder->droppedPictures(), 28u);
    EXPECT_EQ(capture.countContaining("ms behind the phone: its pictures are dropped until one it can start from"), 1u);
    EXPECT_EQ(capture.countContaining("decoding again from a picture it can start from; 28 pictures were dropped"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Slices, DecoderPaceTest, ::testing::Values(1, 4),
                         [](const auto& info) { return std::to_string(info.param) + "_slices"; });

// One NAL unit behind its 4-byte length.
Unit prefixed(std::initializer_list<uint8_t> nal) {
    Unit prefixedNal{0, 0, 0, static_cast<uint8_t>(nal.size())};
    prefixedNal.insert(prefixedNal.end(), nal);
    return prefixedNal;
}
Unit joined(std::initializer_list<Unit> units) {
    Unit all;
    for (const auto& part : units) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(RecoveryPoint, IsFoundAmongTheSeiMessagesBeforeAPicture) {
    // recovery_frame_cnt 0, exact match, no broken link: ue(0) 1 0, changing_slice_group_idc 00, stop bit.
    const Unit recovery = prefixed({0x06, 0x06, 0x01, 0xC4, 0x80});
    const Unit timing = prefixed({0x06, 0x01, 0x02, 0x12, 0x34, 0x80});
    // User data whose bytes hold an emulation prevention byte: 00 00 03 01
    // stands for the payload's 00 00 01, so the size counts three bytes there.
    const Unit escapedThenRecovery = prefixed({0x06, 0x05, 0x03, 0x00, 0x00, 0x03, 0x01, 0x06, 0x01, 0xC4, 0x80});
    const Unit delimiter = prefixed({0x09, 0xF0});
    const Unit truncated = {0, 0, 0, 40, 0x06, 0x06};
    const Unit sizeTooLarge = prefixed({0x06, 0x01, 0x7F, 0x00, 0x80});
    const struct {
        const char* what;
        Unit units;
        bool found;
    } cases[] = {
        {"a recovery point alone", recovery, true},
        {"behind a delimiter and picture timing", joined({delimiter, timing, recovery}), true},
        {"behind an escaped payload in the same unit", escapedThenRecovery, true},
        {"picture timing only", joined({delimiter, timing}), false},
        {"a unit longer than the bytes", truncated, false},
        {"a payload longer than its unit", joined({sizeTooLarge, recovery}), true},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(holdsRecoveryPoint(c.units), c.found) << c.what;
}

}  // namespace
}  // namespace velorin::testing
