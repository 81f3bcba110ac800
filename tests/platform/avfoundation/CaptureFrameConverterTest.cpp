// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureFrameConverter.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>

#include "support/CameraFrames.h"

namespace velorin::avfoundation {
namespace {

using test::YuvColour;

// Raw camera frames in YUYV, NV12 and MJPEG are converted to BGRA and compared with the colours
// they were made from. The test helpers build each source frame, a RawFrame points at its bytes
// without copying them, and convert returns a picture, or null when the frame cannot be used.
// One-colour frames are checked by expectFlat, which samples every seventh row and fifth column,
// allows a rounding tolerance on blue, green and red, and wants alpha at exactly 255. The source
// bytes must stay alive until convert returns.
void expectFlat(const media::PixelBufferRef& buffer, const YuvColour& c, int tolerance) {
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format(), media::PixelFormat::BGRA);
    for (int y = 0; y < buffer->height(); y += 7)
        for (int x = 0; x < buffer->width(); x += 5) {
            const uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            ASSERT_NEAR(p[0], c.b, tolerance) << c.name << " at " << x << "," << y;
            ASSERT_NEAR(p[1], c.g, tolerance) << c.name;
            ASSERT_NEAR(p[2], c.r, tolerance) << c.name;
            ASSERT_EQ(p[3], 255) << c.name;
        }
}

TEST(CaptureFrameConverter, YuyvAndNv12ColoursMatchBt601) {
    CaptureFrameConverter converter;
    for (const auto& colour : test::bt601Colours()) {
        auto yuyv = test::yuyvFrame(64, 48, colour);
        // YUYV takes two bytes per pixel, so a row of 64 pixels is 128 bytes.
        RawFrame frame{V4L2_PIX_FMT_YUYV, 64, 48, 128, yuyv.data(), yuyv.size()};
        // A requested size of 0 by 0 keeps the source size, here 64x48.
        auto out = converter.convert(frame, 0, 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), 64);
        EXPECT_EQ(out->height(), 48);
        expectFlat(out, colour, 4);

        auto nv12 = test::nv12Frame(64, 48, colour);
        // The NV12 stride is that of the luma plane, one byte per pixel, hence 64 and not 128.
        RawFrame planar{V4L2_PIX_FMT_NV12, 64, 48, 64, nv12.data(), nv12.size()};
        expectFlat(converter.convert(planar, 0, 0), colour, 4);
    }
}

TEST(CaptureFrameConverter, MjpegDecodesCloseToTheSourcePicture) {
    const int w = 160, h = 120;
    auto bgra = test::gradientBgra(w, h);
    auto jpeg = test::jpegOf(bgra, w, h);
    CaptureFrameConverter converter;
    // The driver's size is a hint; the JPEG header rules.
    RawFrame frame{V4L2_PIX_FMT_MJPEG, 1, 1, 0, jpeg.data(), jpeg.size()};
    auto out = converter.convert(frame, 0, 0);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), w);
    ASSERT_EQ(out->height(), h);
    // The largest difference in any single colour channel; alpha is left out. The output is
    // indexed by its own row stride, while the source picture is tightly packed.
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(out->baseAddress()[y * out->bytesPerRow() + 4 * x + c]) -
                                                 int(bgra[(y * w + x) * 4 + c])));
    EXPECT_LE(worst, 6);
}

TEST(CaptureFrameConverter, ScalesToTheRequestedSize) {
    CaptureFrameConverter converter;
    const auto& red = test::bt601Colours()[3];
    auto yuyv = test::yuyvFrame(64, 48, red);
    RawFrame frame{V4L2_PIX_FMT_YUYV, 64, 48, 128, yuyv.data(), yuyv.size()};
    auto out = converter.convert(frame, 128, 72);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 128);
    EXPECT_EQ(out->height(), 72);
    // 64x48 is 4:3 and 128x72 is 16:9, yet red is expected across the whole picture, so the
    // converter fills the target and adds no bars.
    expectFlat(out, red, 4);
    // A steady stream reuses the pool's buffers.
    auto* first = out->baseAddress();
    // The buffer can go back to the pool only once this reference is dropped. The old address is
    // kept just for comparison and is not read through.
    out.reset();
    auto again = converter.convert(frame, 128, 72);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->baseAddress(), first);
}

TEST(CaptureFrameConverter, BadFramesGiveNothing) {
    CaptureFrameConverter converter;
    std::vector<uint8_t> garbage(1000, 0x5a);
    // One row short: 64 x 47 x 2 is 6016 bytes, where 48 rows need 6144.
    std::vector<uint8_t> shortYuyv(64 * 47 * 2, 16);
    struct Case {
        const char* name;
        RawFrame frame;
    } cases[] = {
        {"jpeg garbage", {V4L2_PIX_FMT_MJPEG, 64, 48, 0, garbage.data(), garbage.size()}},
        {"short yuyv", {V4L2_PIX_FMT_YUYV, 64, 48, 128, shortYuyv.data(), shortYuyv.size()}},
        {"row too narrow", {V4L2_PIX_FMT_YUYV, 64, 48, 64, garbage.data(), garbage.size()}},
        {"unknown format", {V4L2_PIX_FMT_RGB24, 8, 8, 24, garbage.data(), garbage.size()}},
        {"empty", {V4L2_PIX_FMT_YUYV, 64, 48, 128, nullptr, 0}},
    };
    // The RGB24 case needs only 8 x 24 = 192 of the 1000 bytes, so its format alone is the reason
    // for refusal. The narrow row claims 64 bytes where 64 YUYV pixels need 128.
    for (const auto& c : cases) EXPECT_FALSE(converter.convert(c.frame, 0, 0)) << c.name;
}

}  // namespace
}  // namespace velorin::avfoundation
