// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/V4L2Reader.h"

#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "support/CameraFrames.h"
#include "support/FakeV4L2Device.h"

namespace velorin::avfoundation {
namespace {

using test::FakeV4L2Io;
using test::FakeV4L2State;

// Drives V4L2Reader against a FakeV4L2Io, with no real camera. The reader owns the io object,
// while the test keeps a shared FakeV4L2State: it scripts formats, errors and recorded frames
// there, then inspects the queued and mapped buffers and the streaming flag. Formats and errors
// are set before start, which negotiates with them; recorded frames then reach the test through
// the callback given to read.
TEST(V4L2Reader, NegotiatesAndStreamsRecordedFrames) {
    auto state = std::make_shared<FakeV4L2State>();
    state->formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12};
    V4L2Reader reader(std::make_unique<FakeV4L2Io>(state));
    EXPECT_TRUE(reader.supportsSize(1280, 720));
    EXPECT_FALSE(reader.supportsSize(1920, 1080));
    ASSERT_TRUE(reader.start(1280, 720));
    EXPECT_EQ(reader.pixelFormat(), uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(state->queued.size(), V4L2Reader::kBufferCount);
    EXPECT_EQ(state->mapped.size(), V4L2Reader::kBufferCount);

    const auto& colours = test::bt601Colours();
    // Six colours cycle over ten frames, so frames 6 to 9 repeat colours 0 to 3.
    for (int i = 0; i < 10; ++i) state->recording.push_back({test::yuyvFrame(1280, 720, colours[i % 6])});
    std::vector<uint8_t> firstBytes;
    int frames = 0;
    // The loop ends on the first result other than a frame, which comes once the ten recorded
    // frames are used up.
    while (reader.read(10, [&](const RawFrame& f) {
               EXPECT_EQ(f.width, 1280);
               EXPECT_EQ(f.height, 720);
               // YUYV packs two bytes per pixel: 1280 * 2 = 2560 per line, and 2560 * 720 =
               // 1,843,200 for the frame.
               EXPECT_EQ(f.bytesPerLine, 2560u);
               EXPECT_EQ(f.size, 1280u * 720 * 2);
               // The first byte of a YUYV frame is the luma of its first pixel, enough to tell
               // below that the frames arrived in order.
               firstBytes.push_back(f.data[0]);
               ++frames;
           }) == VideoFrameSource::ReadResult::frame) {
    }
    EXPECT_EQ(frames, 10);
    ASSERT_EQ(firstBytes.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(firstBytes[i], colours[i % 6].y) << "frame " << i;
    // Every buffer went back to the driver.
    EXPECT_EQ(state->queued.size(), V4L2Reader::kBufferCount);
    reader.stop();
    EXPECT_FALSE(state->streaming);
    EXPECT_TRUE(state->mapped.empty());
}

// MJPEG wins although it is listed second. A true result from start does not promise the size
// asked for: 1920x1080 ends up as 1280x720 here.
TEST(V4L2Reader, PrefersMjpegAndTakesTheDriversSize) {
    auto state = std::make_shared<FakeV4L2State>();
    state->formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
    V4L2Reader reader(std::make_unique<FakeV4L2Io>(state));
    ASSERT_TRUE(reader.start(1920, 1080));
    EXPECT_EQ(reader.pixelFormat(), uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(state->width, 1280u);
    EXPECT_EQ(state->height, 720u);
}

TEST(V4L2Reader, DropsDamagedFramesAndKeepsStreaming) {
    auto state = std::make_shared<FakeV4L2State>();
    V4L2Reader reader(std::make_unique<FakeV4L2Io>(state));
    ASSERT_TRUE(reader.start(640, 480));
    const auto& grey = test::bt601Colours()[2];
    auto good = test::yuyvFrame(640, 480, grey);
    state->recording.push_back({good, 1000, 0});                        // short
    state->recording.push_back({good, 0, V4L2_BUF_FLAG_ERROR});         // driver error
    state->recording.push_back({good, uint32_t(good.size() + 64), 0});  // claims more than the buffer
    state->recording.push_back({good});
    int delivered = 0;
    // A dropped frame still reads as a frame, so only the callback count tells the three damaged
    // ones from the good one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reader.read(10, [&](const RawFrame&) { ++delivered; }), VideoFrameSource::ReadResult::frame);
    EXPECT_EQ(delivered, 1);
    // Dropped buffers must be queued again too, or a run of damaged frames would leave the driver
    // with none to fill.
    EXPECT_EQ(state->queued.size(), V4L2Reader::kBufferCount);
    EXPECT_EQ(reader.read(10, [&](const RawFrame&) { ++delivered; }), VideoFrameSource::ReadResult::timeout);
}

TEST(V4L2Reader, RefusesBusyOrUnusableCameras) {
    log::Capture logs;
    auto busy = std::make_shared<FakeV4L2State>();
    busy->setFormatError = EBUSY;
    EXPECT_FALSE(V4L2Reader(std::make_unique<FakeV4L2Io>(busy)).start(1280, 720));
    EXPECT_EQ(logs.countContaining("camera is in use by another stream"), 1u);

    auto rgbOnly = std::make_shared<FakeV4L2State>();
    rgbOnly->formats = {V4L2_PIX_FMT_RGB24};
    EXPECT_FALSE(V4L2Reader(std::make_unique<FakeV4L2Io>(rgbOnly)).start(1280, 720));
    EXPECT_EQ(logs.count("camera offers none of MJPEG, YUYV, NV12"), 1u);

    // Reading before start is a failure, not a timeout, so a caller can tell it from a camera that
    // is merely slow.
    V4L2Reader idle(std::make_unique<FakeV4L2Io>(std::make_shared<FakeV4L2State>()));
    EXPECT_EQ(idle.read(1, [](const RawFrame&) {}), VideoFrameSource::ReadResult::failed);
}

}  // namespace
}  // namespace velorin::avfoundation
