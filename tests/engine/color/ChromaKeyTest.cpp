// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/ChromaKeyCube.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace velorin {
namespace {

using Bgra = std::array<uint8_t, 4>;

// A one-row picture of the given BGRA colours.
media::PixelBufferRef row(const std::vector<Bgra>& colours) {
    auto buffer = media::PixelBuffer::create(static_cast<int>(colours.size()), 1, media::PixelFormat::BGRA);
    for (std::size_t i = 0; i < colours.size(); ++i) std::memcpy(buffer->baseAddress() + 4 * i, colours[i].data(), 4);
    return buffer;
}

Bgra at(const media::PixelBufferRef& buffer, std::size_t i) {
    Bgra p;
    std::memcpy(p.data(), buffer->baseAddress() + 4 * i, 4);
    return p;
}

const Bgra kGreen{0, 255, 0, 255};
const std::vector<Bgra> kKept = {
    {0, 0, 255, 255},     // red
    {255, 0, 0, 255},     // blue
    {0, 0, 0, 255},       // black
    {255, 255, 255, 255}, // white
    {85, 85, 85, 255},    // greys on the cube's grid
    {170, 170, 170, 255},
    {0, 255, 255, 255},   // yellow
};

TEST(ChromaKey, HueOfPrimariesAndGreys) {
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(1, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(0, 1, 0), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(0, 0, 1), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(1, 1, 0), 1.0 / 6.0);
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(1, 0, 1), 5.0 / 6.0);
    EXPECT_DOUBLE_EQ(ChromaKeyCube::hue(0.5, 0.5, 0.5), 0.0);
}

TEST(ChromaKey, CubeIsPremultipliedAndIncludesBothEnds) {
    const std::vector<float> cube = ChromaKeyCube::make(1.0 / 3.0, 1.0 / 3.0);
    ASSERT_EQ(cube.size(), 64u * 64u * 64u * 4u);
    auto entry = [&](int r, int g, int b) { return &cube[4 * ((b * 64 + g) * 64 + r)]; };
    const float* green = entry(0, 63, 0);
    EXPECT_EQ((std::vector<float>(green, green + 4)), (std::vector<float>{0, 0, 0, 0}));
    const float* orange = entry(63, 20, 0);
    EXPECT_FLOAT_EQ(orange[0], 1.0f);
    EXPECT_FLOAT_EQ(orange[1], 20.0f / 63.0f);
    EXPECT_FLOAT_EQ(orange[3], 1.0f);
}

TEST(ChromaKey, GreenBecomesTransparentOtherColoursStay) {
    std::vector<Bgra> colours = kKept;
    colours.push_back(kGreen);
    auto input = row(colours);
    ChromaKeyLabel label;
    ChromaKeyCube key;
    auto output = key.apply(input, label);
    ASSERT_TRUE(output);
    ASSERT_NE(output, input);
    EXPECT_EQ(output->width(), input->width());
    EXPECT_EQ(output->height(), input->height());
    for (std::size_t i = 0; i < kKept.size(); ++i) EXPECT_EQ(at(output, i), kKept[i]) << i;
    EXPECT_EQ(at(output, kKept.size()), (Bgra{0, 0, 0, 0}));
    for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(at(input, i), colours[i]) << "input changed";
}

TEST(ChromaKey, RangeChangesAreSeenByTheNextFrame) {
    auto input = row({kGreen, {255, 0, 0, 255}});
    ChromaKeyLabel label;
    ChromaKeyCube key;
    EXPECT_EQ(at(key.apply(input, label), 0), (Bgra{0, 0, 0, 0}));

    label.fromHue = 0.5;  // from > to keys nothing
    label.toHue = 0.2;
    auto none = key.apply(input, label);
    EXPECT_EQ(at(none, 0), kGreen);
    EXPECT_EQ(at(none, 1), (Bgra{255, 0, 0, 255}));

    label.fromHue = 0.6;  // blue only
    label.toHue = 0.7;
    auto blue = key.apply(input, label);
    EXPECT_EQ(at(blue, 0), kGreen);
    EXPECT_EQ(at(blue, 1), (Bgra{0, 0, 0, 0}));
}

TEST(ChromaKey, ColoursBetweenGridPointsBlendTowardsTheKey) {
    // Half-way between a green grid point and a neighbouring grey one the
    // alpha lies strictly between 0 and 255.
    const uint8_t step = 255 * 32 / 63 + 2;  // between grid points 32 and 33 of green
    auto input = row({{130, step, 130, 255}});
    ChromaKeyLabel label;
    ChromaKeyCube key;
    const Bgra out = at(key.apply(input, label), 0);
    EXPECT_GT(out[3], 0);
    EXPECT_LT(out[3], 255);
    EXPECT_LE(out[1], out[3]) << "premultiplied";
}

TEST(ChromaKey, NonBgraInputPassesOn) {
    auto input = media::PixelBuffer::create(4, 4, media::PixelFormat::NV12);
    ChromaKeyLabel label;
    ChromaKeyCube key;
    EXPECT_EQ(key.apply(input, label), input);
    EXPECT_EQ(key.apply(nullptr, label), nullptr);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// The key skips the lookup where a cell is keyed or kept whole, and the key
// cube interpolates the cells of its edge from their corner bits; for every
// colour, opaque or not, the bytes of both must be those of the full lookup.
TEST(ChromaKey, ShortcutGivesTheLookupsBytesForEveryColour) {
    constexpr int kWidth = 4096, kHeight = 4096;
    auto input = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    for (uint32_t key = 0; key < (1u << 24); ++key) {
        uint8_t* p = input->baseAddress() + (key / kWidth) * input->bytesPerRow() + 4 * (key % kWidth);
        p[0] = static_cast<uint8_t>(key), p[1] = static_cast<uint8_t>(key >> 8), p[2] = static_cast<uint8_t>(key >> 16);
        // Mostly opaque, as camera frames are; every 5th pixel with some other alpha.
        p[3] = key % 5 ? 255 : static_cast<uint8_t>(key * 13);
    }
    for (auto range : {std::array<double, 2>{0.3, 0.4}, std::array<double, 2>{0.0, 0.05}}) {
        SCOPED_TRACE(range[0]);
        const std::vector<float> cube = ChromaKeyCube::make(range[0], range[1]);
        const auto cells = ChromaKeyCube::cells(cube);
        const auto corners = ChromaKeyCube::corners(cube);
        auto fast = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
        auto keyed = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
        auto full = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
        const auto in = imaging::Buffer::of(*input);
        ASSERT_EQ(imaging::applyColorCube(in, imaging::Buffer::of(*fast), cube.data(), 64, cells.data()),
                  imaging::Error::none);
        ASSERT_EQ(imaging::applyKeyCube(in, imaging::Buffer::of(*keyed), corners.data(), 64), imaging::Error::none);
        ASSERT_EQ(imaging::applyColorCube(in, imaging::Buffer::of(*full), cube.data(), 64), imaging::Error::none);
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* want = full->baseAddress() + y * full->bytesPerRow();
            ASSERT_EQ(std::memcmp(fast->baseAddress() + y * fast->bytesPerRow(), want, 4 * kWidth), 0) << "row " << y;
            ASSERT_EQ(std::memcmp(keyed->baseAddress() + y * keyed->bytesPerRow(), want, 4 * kWidth), 0)
                << "key cube, row " << y;
        }
    }
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// Rows whose length is no multiple of eight, random colours with grid and
// keyed colours mixed in and every kind of alpha: the shortcut's wide part
// and its one-pixel rest give the full lookup's bytes.
TEST(ChromaKey, ShortcutMatchesTheLookupOnRowsOfAnyLength) {
    std::mt19937 random(3);
    const std::vector<float> cube = ChromaKeyCube::make(0.3, 0.4);
    const auto cells = ChromaKeyCube::cells(cube);
    const auto corners = ChromaKeyCube::corners(cube);
    const uint8_t special[] = {0, 4, 8, 255, 251, 130, 129, 1};
    for (int width : {1, 7, 9, 23, 61}) {
        auto input = media::PixelBuffer::create(width, 5, media::PixelFormat::BGRA);
        for (int y = 0; y < 5; ++y)
            for (int i = 0; i < 4 * width; ++i)
                input->baseAddress()[y * input->bytesPerRow() + i] =
                    random() % 3 ? static_cast<uint8_t>(random()) : special[random() % 8];
        auto fast = media::PixelBuffer::create(width, 5, media::PixelFormat::BGRA);
        auto full = media::PixelBuffer::create(width, 5, media::PixelFormat::BGRA);
        auto keyed = media::PixelBuffer::create(width, 5, media::PixelFormat::BGRA);
        const auto in = imaging::Buffer::of(*input);
        ASSERT_EQ(imaging::applyColorCube(in, imaging::Buffer::of(*fast), cube.data(), 64, cells.data()),
                  imaging::Error::none);
        ASSERT_EQ(imaging::applyKeyCube(in, imaging::Buffer::of(*keyed), corners.data(), 64), imaging::Error::none);
        ASSERT_EQ(imaging::applyColorCube(in, imaging::Buffer::of(*full), cube.data(), 64), imaging::Error::none);
        for (int y = 0; y < 5; ++y) {
            const uint8_t* want = full->baseAddress() + y * full->bytesPerRow();
            ASSERT_EQ(std::memcmp(fast->baseAddress() + y * fast->bytesPerRow(), want, 4 * width), 0)
                << "width " << width << " row " << y;
            ASSERT_EQ(std::memcmp(keyed->baseAddress() + y * keyed->bytesPerRow(), want, 4 * width), 0)
                << "key cube, width " << width << " row " << y;
        }
    }
}

}  // namespace
}  // namespace velorin
