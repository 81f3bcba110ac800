// SPDX-License-Identifier: GPL-3.0-or-later
// The matte compositor: the matte as the frame's alpha, and the blurred background.

#include <gtest/gtest.h>

#include <random>

#include <libyuv/scale.h>

#include <cstring>

#include "core/VImageConvert.h"
#include "engine/ai/Visio.h"
#include "engine/composition/AlphaBlend.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/PlaneUpscale.h"

namespace velorin {
namespace {

media::PixelBufferRef noiseFrame(int width, int height, unsigned seed) {
    auto frame = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 4 * width; ++x)
            frame->baseAddress()[y * frame->bytesPerRow() + x] = static_cast<uint8_t>(random());
    return frame;
}

// Left half person (255), right half background (0).
media::PixelBufferRef halfMatte(int width, int height) {
    auto matte = media::PixelBuffer::create(width, height, media::PixelFormat::oneComponent8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) matte->baseAddress()[y * matte->bytesPerRow() + x] = x < width / 2 ? 255 : 0;
    return matte;
}

InputCameraDataRef item(media::PixelBufferRef matte, media::PixelBufferRef frame) {
    auto data = std::make_shared<InputCameraData>();
    data->phaBuffer = std::move(matte);
    data->sourceBuffer = std::move(frame);
    return data;
}

TEST(Visio, SmallMatteOnAFullHdFrameBecomesItsAlpha) {
    auto visio = std::make_shared<Visio>();
    auto frame = noiseFrame(1920, 1080, 7);
    auto cut = visio->handleEvent(item(halfMatte(320, 180), frame));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->sourceBuffer, frame);
    EXPECT_FALSE(cut->phaBuffer);
    const auto& out = cut->segmentBuffer;
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 1920);
    ASSERT_EQ(out->height(), 1080);
    ASSERT_EQ(out->format(), media::PixelFormat::BGRA);
    int colourMismatches = 0;
    for (int y = 0; y < 1080; ++y) {
        const uint8_t* o = out->baseAddress() + y * out->bytesPerRow();
        const uint8_t* f = frame->baseAddress() + y * frame->bytesPerRow();
        for (int x = 0; x < 1920; ++x) {
            colourMismatches += o[4 * x] != f[4 * x] || o[4 * x + 1] != f[4 * x + 1] || o[4 * x + 2] != f[4 * x + 2];
            // The scaled matte: person on the left, background on the right,
            // a ramp only across the edge in the middle.
            if (x < 940) {
                ASSERT_EQ(o[4 * x + 3], 255) << x << "," << y;
            } else if (x >= 980) {
                ASSERT_EQ(o[4 * x + 3], 0) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(colourMismatches, 0);
}

TEST(Visio, ItemsWithoutMatteOrFrameGiveNothing) {
    auto visio = std::make_shared<Visio>();
    EXPECT_FALSE(visio->handleEvent(nullptr));
    EXPECT_FALSE(visio->handleEvent(item(nullptr, noiseFrame(32, 18, 1))));
    EXPECT_FALSE(visio->handleEvent(item(halfMatte(32, 18), nullptr)));
    // A matte that is not one byte a pixel.
    EXPECT_FALSE(visio->handleEvent(item(noiseFrame(32, 18, 2), noiseFrame(32, 18, 3))));
}

struct BlurCase {
    float strength;
    int kernel;
};

void PrintTo(const BlurCase& c, std::ostream* out) { *out << "strength" << c.strength << "_kernel" << c.kernel; }

class VisioBlur : public ::testing::TestWithParam<BlurCase> {};

// With a matte of 0 the output is the blurred frame itself.
TEST_P(VisioBlur, BackgroundTakesTheBoxKernelOfTheStrength) {
    auto visio = std::make_shared<Visio>();
    auto frame = noiseFrame(160, 120, 11);
    auto matte = media::PixelBuffer::create(160, 120, media::PixelFormat::oneComponent8);
    auto cut = visio->handleEvent(item(matte, frame));
    ASSERT_TRUE(cut);
    auto out = visio->compose(*cut, GetParam().strength);
    ASSERT_TRUE(out);
    auto expected = media::PixelBuffer::create(160, 120, media::PixelFormat::BGRA);
    ASSERT_EQ(imaging::boxBlur(imaging::Buffer::of(*frame), imaging::Buffer::of(*expected), GetParam().kernel),
              imaging::Error::none);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out->baseAddress()[y * out->bytesPerRow() + 4 * x + c],
                          expected->baseAddress()[y * expected->bytesPerRow() + 4 * x + c])
                    << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Strengths, VisioBlur,
                         ::testing::Values(BlurCase{0.1f, 11}, BlurCase{1.0f, 101}, BlurCase{1.5f, 51}));

TEST(Visio, NoBlurGivesTheCutOutItself) {
    auto visio = std::make_shared<Visio>();
    auto cut = visio->handleEvent(item(halfMatte(64, 36), noiseFrame(64, 36, 5)));
    ASSERT_TRUE(cut);
    EXPECT_EQ(visio->compose(*cut, 0.0f), cut->segmentBuffer);
    EXPECT_EQ(visio->compose(*cut, -1.0f), cut->segmentBuffer);
}

media::PixelBufferRef noiseMatte(int width, int height, unsigned seed) {
    auto matte = media::PixelBuffer::create(width, height, media::PixelFormat::oneComponent8);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) matte->baseAddress()[y * matte->bytesPerRow() + x] = uint8_t(random());
    return matte;
}

bool sameRows(const imaging::Buffer& a, const imaging::Buffer& b) {
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.row(y), b.row(y), 4 * std::size_t(a.width)) != 0) return false;
    return true;
}

struct PlainCase {
    int matteWidth, matteHeight, width, height;
    float blur;
};

void PrintTo(const PlainCase& c, std::ostream* out) {
    *out << "matte" << c.matteWidth << "x" << c.matteHeight << "_frame" << c.width << "x" << c.height << "_blur"
         << c.blur;
}

class VisioAgainstPlainSteps : public ::testing::TestWithParam<PlainCase> {};

// The cut-out and the blend over the blurred frame, made in bands of rows on
// the worker threads, give the bytes of the plain steps one after the other:
// libyuv's bilinear scale of the whole matte, the copy with the matte as
// alpha, the whole box blur and the blend.
TEST_P(VisioAgainstPlainSteps, BandedCutOutAndBlendGiveTheSameBytes) {
    const auto c = GetParam();
    auto visio = std::make_shared<Visio>();
    auto frame = noiseFrame(c.width, c.height, 21);
    auto matte = noiseMatte(c.matteWidth, c.matteHeight, 22);
    auto cut = visio->handleEvent(item(matte, frame));
    ASSERT_TRUE(cut && cut->segmentBuffer);
    auto out = visio->compose(*cut, c.blur);
    ASSERT_TRUE(out);

    imaging::OwnedBuffer scaled = imaging::OwnedBuffer::allocate(c.width, c.height, 1);
    libyuv::ScalePlane(matte->baseAddress(), static_cast<int>(matte->bytesPerRow()), c.matteWidth, c.matteHeight,
                       scaled.data(), static_cast<int>(scaled.rowBytes()), c.width, c.height, libyuv::kFilterBilinear);
    imaging::OwnedBuffer cutOut = imaging::OwnedBuffer::allocate(c.width, c.height);
    ASSERT_EQ(imaging::copyPixelsWithPlaneInChannel(imaging::Buffer::of(*frame), scaled.view(), cutOut.view(), 3),
              imaging::Error::none);
    EXPECT_TRUE(sameRows(imaging::Buffer::of(*cut->segmentBuffer), cutOut.view()));

    imaging::OwnedBuffer blurred = imaging::OwnedBuffer::allocate(c.width, c.height);
    ASSERT_EQ(imaging::boxBlur(imaging::Buffer::of(*frame), blurred.view(), VImageConvert::boxKernelSize(c.blur)),
              imaging::Error::none);
    imaging::OwnedBuffer composed = imaging::OwnedBuffer::allocate(c.width, c.height);
    alphaBlend(cutOut.view(), blurred.view(), composed.view());
    EXPECT_TRUE(sameRows(imaging::Buffer::of(*out), composed.view()));

    // With the blur set, as the stage runs: a matte enlarged to the frame
    // gives the output at once, row by row, with the same bytes.
    visio->setBlur(c.blur);
    auto made = visio->handleEvent(item(matte, frame));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->blur, c.blur);
    EXPECT_EQ(made->outputBuffer != nullptr,
              imaging::planeUpscaleApplies(c.matteWidth, c.matteHeight, c.width, c.height));
    const auto output = made->outputBuffer ? made->outputBuffer : visio->compose(*made, made->blur);
    ASSERT_TRUE(output);
    EXPECT_TRUE(sameRows(imaging::Buffer::of(*output), composed.view()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, VisioAgainstPlainSteps,
                         ::testing::Values(PlainCase{320, 180, 1920, 1080, 0.1f},  // low quality, blur mode
                                           PlainCase{1280, 720, 1920, 1080, 1.0f},
                                           PlainCase{7, 5, 45, 29, 0.1f},     // odd sizes, fewer rows than a band
                                           PlainCase{32, 18, 64, 36, 0.1f},   // doubled: scaled whole first
                                           PlainCase{37, 23, 37, 23, 0.5f},   // the matte's own size
                                           PlainCase{64, 36, 31, 17, 0.1f},   // a matte larger than the frame
                                           PlainCase{320, 180, 1921, 1081, 1.5f},
                                           PlainCase{320, 180, 3840, 2160, 0.1f},  // a 4K phone
                                           PlainCase{3, 2, 9, 7, 1.0f}));          // a kernel wider than the frame

}  // namespace
}  // namespace velorin
