// SPDX-License-Identifier: GPL-3.0-or-later
// The phone stream forms through the TCP data channel on loopback: a test
// phone says hello as an iPhone (parameter sets in one body, every body
// through the channel's scanner) or as an Android phone (every unit its own
// body), sends the stream, and every picture must reach the exchange in
// order at its size.
#include <gtest/gtest.h>

#include <thread>

#include "platform/log/Log.h"
#include "tests/sources/h264/DecoderFixture.h"
#include "tests/sources/h264/StreamForms.h"
#include "tests/sources/lan/LanTestSupport.h"
#include "tests/support/FfmpegDecode.h"
#include "tests/support/PhoneLink.h"
#include "tests/support/WholePictureDecode.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;

namespace {

class PhoneLinkStreamsTest : public WirelessServiceFixture {
protected:
    // Sends `units` from a new phone at `address` and returns the stamps of
    // the pictures that arrived once `pictures` are in (or time ran out).
    // With `untilClose` the phone sends nothing after the stream and closes;
    // the pictures are counted after the link has gone. With a `pace` the
    // phone waits that long after each slice. The phone keeps at most
    // one picture ahead of those that arrived (three in a stream with B
    // pictures, which the decoder holds back to put them in order), as a
    // phone whose decoder keeps up would: a decoder that fell behind would
    // drop pictures (that is the pace test's), and one starved on a busy
    // machine takes so short a backlog well within its bound. An error the
    // link logs fails the test, but for those beginning with one of
    // `tolerated`.
    static std::size_t aheadFor(const std::vector<Unit>& units) {
        for (const Unit& unit : units)
            if (H264StreamMaker::nalType(unit) == 1 && H264StreamMaker::sliceType(unit) % 5 == 1) return 3;
        return 1;
    }
    std::vector<std::string> send(const std::string& address, bool iphone, const std::vector<Unit>& units,
                                  std::size_t pictures, bool untilClose = false,
                                  std::chrono::microseconds pace = {},
                                  const std::vector<std::string>& tolerated = {}) {
        {
            std::lock_guard lock(recorder->mutex);
            recorder->frames.clear();
        }
        log::Capture capture;
        admission->noteInvited(address);
        PhoneTcp phone(address, "127.0.0.1", service->port());
        EXPECT_TRUE(phone.connected());
        EXPECT_TRUE(phone.sendJson(200, iphone ? R"({"deviceName": "iPhone", "platfrom": "ios"})"
                                               : R"({"deviceName": "Pixel", "platfrom": "android"})"));
        // Pictures flow once the channel is observed: the link reads on its
        // own thread, and a picture decoded before the connected event has
        // no observer to go to.
        EXPECT_TRUE(runUntil([&] { return recorder->count(2) > 0; }, 5s));
        const std::vector<std::size_t> ends = pictureEnds(units);
        const std::size_t ahead = aheadFor(units);
        std::size_t sent = 0;  // pictures
        for (std::size_t i = 0; i < units.size(); ++i) {
            const bool parameterSets = iphone && H264StreamMaker::nalType(units[i]) == 7 && i + 1 < units.size() &&
                                       H264StreamMaker::nalType(units[i + 1]) == 8;
            if (parameterSets) {
                EXPECT_TRUE(phone.sendMessage(202, H264StreamMaker::parameterSetBody(units[i], units[i + 1])));
                ++i;
            } else {
                EXPECT_TRUE(phone.sendMessage(202, units[i]));
            }
            const int type = H264StreamMaker::nalType(units[i]);
            if (pace.count() > 0 && (type == 1 || type == 5)) std::this_thread::sleep_for(pace);
            if (sent < ends.size() && i >= ends[sent]) {
                ++sent;
                runUntil([&] { return recorder->frameCount() + ahead >= sent; }, 2s);
            }
        }
        if (untilClose) {
            phone.close();
            // The link is gone once what it had read is decoded: on a busy
            // machine many-slice 4:4:4 pictures take seconds.
            EXPECT_TRUE(runUntil([&] { return recorder->count(5) > 0; }, 30s));
        } else {
            // The next picture's delimiter, as a phone keeps sending.
            EXPECT_TRUE(phone.sendMessage(202, Unit{0, 0, 0, 1, 0x09, 0xF0}));
        }
        runUntil([&] { return recorder->frameCount() >= pictures; }, 20s);
        phone.close();
        // Every observer sees every frame: this link's goes with it.
        std::lock_guard lock(recorder->mutex);
        for (const auto& e : recorder->events)
            if (e.action == 2)
                VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(
                    e.channel->channelIdentifer);
        recorder->events.clear();
        // What the link said, to tell a lost picture's story.
        for (const auto& line : capture.lines()) {
            if (line.level != log::Level::error) continue;
            bool expected = false;
            for (const auto& t : tolerated) expected = expected || line.text.starts_with(t);
            if (!expected) ADD_FAILURE() << line.text;
        }
        return stampsOf(recorder->frames);
    }
};

}  // namespace

TEST_F(PhoneLinkStreamsTest, EveryStreamFormArrivesAsEveryPictureInOrder) {
    int host = 2;
    for (const StreamForm& form : kStreamForms) {
        const auto& units = streamOf(form);
        for (const bool iphone : {true, false}) {
            SCOPED_TRACE(::testing::Message() << form.name << (iphone ? " from an iPhone" : " from an Android phone"));
            const auto address = "127.0.0." + std::to_string(host++);
            EXPECT_EQ(send(address, iphone, units, static_cast<std::size_t>(form.frames)),
                      expectedStamps(form.frames, form.options.width, form.options.height));
        }
    }
}

// Byte-limited streams that grow from one slice a picture to many, or change
// their slice count picture by picture: every picture arrives as FFmpeg
// decodes it, the last one too when the phone closes right after it.
TEST_F(PhoneLinkStreamsTest, ByteLimitedStreamsArriveAsFFmpegDecodesThemTheLastAtClose) {
    int host = 40;
    for (const StreamForm& form : kStreamForms) {
        if (form.options.sliceMaxBytes == 0 || form.options.width != 640) continue;
        const auto& units = streamOf(form);
        const auto reference = ffmpegPictures(units, form.options.width, form.options.height);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(form.frames)) << form.name;
        for (const bool iphone : {true, false}) {
            SCOPED_TRACE(::testing::Message() << form.name << (iphone ? " from an iPhone" : " from an Android phone"));
            const auto address = "127.0.0." + std::to_string(host++);
            EXPECT_EQ(send(address, iphone, units, reference.size(), true),
                      expectedStamps(form.frames, form.options.width, form.options.height));
            std::lock_guard lock(recorder->mutex);
            ASSERT_EQ(recorder->frames.size(), reference.size());
            for (std::size_t i = 0; i < reference.size(); ++i)
                EXPECT_TRUE(packedRows(*recorder->frames[i].second->imageBuffer()) == reference[i]) << "picture " << i;
        }
    }
}

// Reordered streams, encoders that restart with other parameter sets at the
// same size, and 4:2:2 and 4:4:4 pictures of several slices, the phone
// closing right after its last unit: every picture arrives once, in order,
// as FFmpeg decodes it.
TEST_F(PhoneLinkStreamsTest, ReorderedAndChangingStreamsArriveOnceEachAsFFmpegDecodesThemTheLastAtClose) {
    int host = 70;
    for (const SegmentedStream& stream : kReorderedAndChangingStreams) {
        const auto units = unitsOf(stream);
        const auto reference = referenceOf(stream);
        ASSERT_FALSE(reference.empty()) << stream.name;
        for (const bool iphone : {true, false}) {
            SCOPED_TRACE(::testing::Message() << stream.name
                                              << (iphone ? " from an iPhone" : " from an Android phone"));
            send("127.0.0." + std::to_string(host++), iphone, units, reference.size(), true);
            std::lock_guard lock(recorder->mutex);
            EXPECT_EQ(referenceIndices(recorder->frames, reference), countUp(reference.size()));
        }
    }
}

TEST_F(PhoneLinkStreamsTest, ASizeChangeInMidStreamKeepsEveryPicture) {
    H264StreamMaker landscape({.width = 1280, .height = 720, .stampIndex = true, .slices = 4});
    H264StreamMaker portrait({.width = 720, .height = 1280, .stampIndex = true, .slices = 4});
    auto units = landscape.makeStream(20);
    for (Unit& u : portrait.makeStream(20)) units.push_back(std::move(u));
    for (const bool iphone : {true, false}) {
        SCOPED_TRACE(iphone ? "from an iPhone" : "from an Android phone");
        auto want = expectedStamps(20, 1280, 720);
        for (const auto& s : expectedStamps(20, 720, 1280)) want.push_back(s);
        EXPECT_EQ(send(iphone ? "127.0.0.2" : "127.0.0.3", iphone, units, 40), want);
    }
}

// A phone's slices of at most 1200 bytes, one slice header damaged, paced
// slice by slice as a phone sends them: every picture arrives as libavcodec
// decodes the same bytes a whole picture at a time, but for the damaged one,
// which goes no further than the decoder.
TEST_F(PhoneLinkStreamsTest, PacedSlicesWithADamagedHeaderCostThatPictureOnly) {
    constexpr int kFrames = 30;
    H264StreamMaker maker({.width = 640, .height = 360, .keyInterval = 15, .stampIndex = true,
                           .sliceMaxBytes = 1200, .grain = true});
    const auto clean = maker.makeStream(kFrames);
    const auto ends = pictureEnds(clean);
    ASSERT_EQ(ends.size(), static_cast<std::size_t>(kFrames));
    int host = 100;
    // The second IDR picture's slices, and a P picture's.
    for (const std::size_t target : {std::size_t{15}, std::size_t{20}}) {
        std::vector<std::size_t> slices;
        for (std::size_t i = ends[target - 1] + 1; i <= ends[target]; ++i) {
            const int type = H264StreamMaker::nalType(clean[i]);
            if (type == 1 || type == 5) slices.push_back(i);
        }
        ASSERT_GE(slices.size(), 3u);
        auto units = clean;
        for (const std::size_t at : {5, 6, 8}) units[slices[slices.size() / 2]][at] = 0;
        std::vector<std::vector<uint8_t>> want;
        for (const WholePicture& p : wholePictures(units, ends))
            if (!p.damaged) want.push_back(p.bgra);
        ASSERT_EQ(want.size(), static_cast<std::size_t>(kFrames - 1));
        for (const bool iphone : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "picture " << target
                                              << (iphone ? " from an iPhone" : " from an Android phone"));
            send("127.0.0." + std::to_string(host++), iphone, units, want.size(), true, 1ms,
                 {"H.264 picture dropped: damaged by corrupt input", "QD [h264 decode] decode error:", "FFmpeg: "});
            std::lock_guard lock(recorder->mutex);
            ASSERT_EQ(recorder->frames.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(packedRows(*recorder->frames[i].second->imageBuffer()) == want[i]) << "picture " << i;
        }
    }
}
