// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/DecompressionSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/codec/H264FormatDescription.h"
#include "platform/log/Log.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using namespace velorin::codec;
using velorin::testing::H264StreamMaker;
using velorin::testing::Unit;

namespace {

struct Collector {
    std::mutex mutex;
    std::vector<media::PixelBufferRef> frames;
    std::vector<media::Time> times;
    int failures = 0;
    DecompressionSession::OutputCallback callback() {
        return [this](CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts, media::Time) {
            std::lock_guard lock(mutex);
            if (status == CodecStatus::success && buffer) {
                frames.push_back(buffer);
                times.push_back(pts);
            } else {
                ++failures;
            }
        };
    }
};

// Length-prefixed copy of a start-code unit.
Unit prefixed(Unit unit) {
    const uint32_t n = static_cast<uint32_t>(unit.size() - 4);
    unit[0] = n >> 24, unit[1] = n >> 16, unit[2] = n >> 8, unit[3] = n;
    return unit;
}

media::FormatDescriptionRef formatOf(const std::vector<Unit>& units) {
    const std::span<const uint8_t> sets[] = {std::span(units[0]).subspan(4), std::span(units[1]).subspan(4)};
    return createH264FormatDescription(sets, 4);
}

}  // namespace

TEST(DecompressionSession, DecodesX264UnitsIntoBgraBarsOfTheCroppedSize) {
    H264StreamMaker maker({.width = 1920, .height = 1080});
    const auto units = maker.makeStream(5);
    ASSERT_EQ(H264StreamMaker::nalType(units[2]), 5);
    Collector out;
    CodecStatus status = CodecStatus::parameterError;
    auto session = DecompressionSession::create(formatOf(units), {}, out.callback(), &status);
    ASSERT_TRUE(session);
    int64_t index = 0;
    for (std::size_t i = 2; i < units.size(); ++i) {
        Unit body = prefixed(units[i]);
        const media::SampleTimingInfo timing{media::Time::make(1, 30), media::Time::make(index++, 30), {}};
        ASSERT_EQ(session->decodeFrame(body, timing), CodecStatus::success);
        std::fill(body.begin(), body.end(), 0xAB);  // the caller's bytes die at once
    }
    session->waitForAsynchronousFrames();
    std::lock_guard lock(out.mutex);
    ASSERT_EQ(out.frames.size(), 5u);
    EXPECT_EQ(out.failures, 0);
    EXPECT_EQ(out.times[4], media::Time::make(4, 30));
    for (const auto& frame : out.frames) {
        ASSERT_EQ(frame->width(), 1920);
        ASSERT_EQ(frame->height(), 1080);
        ASSERT_EQ(frame->format(), media::PixelFormat::BGRA);
        for (std::size_t bar = 0; bar < H264StreamMaker::kBars.size(); ++bar) {
            const int x = static_cast<int>((2 * bar + 1) * 1920 / 16);
            const uint8_t* px = frame->baseAddress() + 300 * frame->bytesPerRow() + 4 * x;
            const auto want = H264StreamMaker::kBars[bar];
            // libyuv's BT.709 path itself is up to 9 levels off in blue for
            // saturated colours; red and green are within 2.
            EXPECT_NEAR(px[2], want.r, 4) << "bar " << bar;
            EXPECT_NEAR(px[1], want.g, 4) << "bar " << bar;
            EXPECT_NEAR(px[0], want.b, 11) << "bar " << bar;
            EXPECT_EQ(px[3], 255);
        }
    }
}

TEST(DecompressionSession, EachUnitLeavesAsItsPictureWithoutWaitingForTheNext) {
    H264StreamMaker maker({.width = 640, .height = 480});
    const auto units = maker.makeStream(3);
    Collector out;
    auto session = DecompressionSession::create(formatOf(units), {}, out.callback());
    ASSERT_TRUE(session);
    for (std::size_t i = 2; i < units.size(); ++i) {
        ASSERT_EQ(session->decodeFrame(prefixed(units[i]), {}, DecompressionSession::synchronous), CodecStatus::success);
        std::lock_guard lock(out.mutex);
        EXPECT_EQ(out.frames.size(), i - 1);
    }
}

namespace {

// A session that takes slices as they come, fed synchronously one slice a
// sample, each picture's first marked; `stamps` reads the pictures out.
struct SliceFeed {
    Collector out;
    std::unique_ptr<DecompressionSession> session;
    explicit SliceFeed(const std::vector<Unit>& units) {
        DecompressionProperties properties;
        properties.slices = true;
        session = DecompressionSession::create(formatOf(units), {}, out.callback(), nullptr, properties);
    }
    void slice(const Unit& unit) {
        const bool first = unit[5] & 0x80;  // first_mb_in_slice 0
        const Unit body = prefixed(unit);
        ASSERT_EQ(session->decodeFrame(body, {},
                                       DecompressionSession::synchronous |
                                           (first ? DecompressionSession::beginsPicture : 0u)),
                  CodecStatus::success);
    }
    std::vector<int> stamps() {
        std::lock_guard lock(out.mutex);
        std::vector<int> out_;
        for (const auto& f : out.frames)
            out_.push_back(H264StreamMaker::stampedIndex(f->baseAddress(), f->bytesPerRow(), f->width(), f->height()));
        return out_;
    }
};

// The slices of the stream's pictures, in order, one list a picture.
std::vector<std::vector<Unit>> picturesOf(const std::vector<Unit>& units) {
    std::vector<std::vector<Unit>> pictures;
    for (const Unit& u : units) {
        const int type = H264StreamMaker::nalType(u);
        if (type != 1 && type != 5) continue;
        if ((u[5] & 0x80) || pictures.empty()) pictures.emplace_back();
        pictures.back().push_back(u);
    }
    return pictures;
}

}  // namespace

// Taking slices as they come, a picture leaves with its last slice, of one
// or of four, as the decoder finds the picture's last macroblock there; an
// IDR picture, which the decoder conceals from the picture before only when
// it has it whole, leaves when the next picture begins.
TEST(DecompressionSession, SlicesAsTheyComeLeaveWhenThePictureIsKnownComplete) {
    for (const int slices : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << slices << " slices");
        H264StreamMaker maker({.width = 640, .height = 480, .stampIndex = true, .slices = slices});
        const auto units = maker.makeStream(4);
        const auto pictures = picturesOf(units);
        ASSERT_EQ(pictures.size(), 4u);
        SliceFeed feed(units);
        ASSERT_TRUE(feed.session);
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            ASSERT_EQ(pictures[p].size(), static_cast<std::size_t>(slices));
            for (std::size_t s = 0; s < pictures[p].size(); ++s) {
                feed.slice(pictures[p][s]);
                const std::size_t out = s + 1 == pictures[p].size() && p > 0 ? p + 1 : p;
                EXPECT_EQ(feed.stamps().size(), out) << p << "/" << s;
            }
        }
        feed.session->endPicture();
        feed.session->waitForAsynchronousFrames();
        EXPECT_EQ(feed.stamps(), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(feed.out.failures, 0);
    }
}

// A picture whose last slice never came is concealed and dropped as
// damaged, said once, when the next picture begins (the decoder is not left
// inside it); every whole picture arrives with its last slice (the IDR
// picture when the next begins).
TEST(DecompressionSession, APictureWithoutItsLastSliceIsDroppedWhenTheNextBegins) {
    H264StreamMaker maker({.width = 640, .height = 480, .stampIndex = true, .slices = 4});
    const auto units = maker.makeStream(7);
    auto pictures = picturesOf(units);
    ASSERT_EQ(pictures.size(), 7u);
    pictures[2].pop_back();
    pictures[5].pop_back();
    SliceFeed feed(units);
    ASSERT_TRUE(feed.session);
    log::Capture capture;
    log::setEcho(false);
    std::vector<std::size_t> seen;  // pictures out after each picture's slices
    for (const auto& picture : pictures) {
        for (const Unit& slice : picture) feed.slice(slice);
        seen.push_back(feed.stamps().size());
    }
    feed.session->endPicture();
    feed.session->waitForAsynchronousFrames();
    log::setEcho(true);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2, 2, 3, 4, 4, 5}));
    // Pictures that refer to a dropped one may carry its traces; their
    // stamps, at the top of the picture, read back.
    EXPECT_EQ(feed.stamps(), (std::vector<int>{0, 1, 3, 4, 6}));
    EXPECT_EQ(capture.countContaining("damaged by corrupt input"), 2u);
}

TEST(DecompressionSession, GarbageAndTruncatedUnitsAreDroppedAndTheNextIdrDecodes) {
    H264StreamMaker maker({.width = 640, .height = 480, .keyInterval = 4});
    const auto units = maker.makeStream(8);
    Collector out;
    auto session = DecompressionSession::create(formatOf(units), {}, out.callback());
    ASSERT_TRUE(session);
    log::Capture capture;
    log::setEcho(false);
    Unit garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    session->decodeFrame(prefixed(garbage));
    Unit lying = prefixed(units[2]);
    lying[0] = 0x7F;  // length far past the end
    session->decodeFrame(lying);
    Unit truncated = prefixed(units[2]);
    truncated.resize(truncated.size() / 3);
    session->decodeFrame(truncated);
    std::size_t idrs = 0;
    for (std::size_t i = 2; i < units.size(); ++i) {
        if (H264StreamMaker::nalType(units[i]) == 5) ++idrs;
        if (H264StreamMaker::nalType(units[i]) == 5 || H264StreamMaker::nalType(units[i]) == 1)
            session->decodeFrame(prefixed(units[i]));
    }
    session->waitForAsynchronousFrames();
    log::setEcho(true);
    std::lock_guard lock(out.mutex);
    EXPECT_EQ(idrs, 2u);
    EXPECT_GE(out.frames.size(), 4u);  // at least the second group of pictures
    for (const auto& f : out.frames) EXPECT_EQ(f->width(), 640);
}

TEST(DecompressionSession, NoCallbackRunsAfterInvalidate) {
    H264StreamMaker maker({.width = 640, .height = 480});
    const auto units = maker.makeStream(10);
    Collector out;
    auto session = DecompressionSession::create(formatOf(units), {}, out.callback());
    ASSERT_TRUE(session);
    for (std::size_t i = 2; i < units.size(); ++i) session->decodeFrame(prefixed(units[i]));
    session->invalidate();
    std::size_t seen = 0;
    {
        std::lock_guard lock(out.mutex);
        seen = out.frames.size();
    }
    EXPECT_EQ(session->decodeFrame(prefixed(units[2])), CodecStatus::invalidSession);
    session->waitForAsynchronousFrames();
    std::lock_guard lock(out.mutex);
    EXPECT_EQ(out.frames.size(), seen);
    EXPECT_FALSE(session->isValid());
}

TEST(DecompressionSession, RefusesDescriptionsItCannotOpen) {
    CodecStatus status = CodecStatus::success;
    EXPECT_FALSE(DecompressionSession::create(nullptr, {}, {}, &status));
    EXPECT_EQ(status, CodecStatus::invalidFormatDescription);
    const auto raw = media::FormatDescription::forPixelFormat(media::PixelFormat::BGRA, 64, 64);
    EXPECT_FALSE(DecompressionSession::create(raw, {}, {}, &status));
}
