// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/ChromaKeyCube.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // alpha lies strictly between 0 and 255, and the colour stays the
    // pixel's own, not darkened by that alpha.
    const uint8_t step = 255 * 32 / 63 + 2;  // between grid points 32 and 33 of green
    auto input = row({{130, step, 130, 255}});
    ChromaKeyLabel label;
    ChromaKeyCube key;
    const Bgra out = at(key.apply(input, label), 0);
    EXPECT_GT(out[3], 0);
    EXPECT_LT(out[3], 255);
    EXPECT_NEAR(out[0], 130, 5);
    EXPECT_NEAR(out[1], step, 5);
    EXPECT_NEAR(out[2], 130, 5);
}

// The key takes and gives straight alpha: a pixel that an earlier stage made
// partly transparent keeps its colour and its alpha where it is kept, and
// the alpha a key edge leaves is the pixel's own times that edge's.
TEST(ChromaKey, PartlyTransparentPixelsAreKeptAtTheirOwnAlphaNotDarkenedAgain) {
    const uint8_t step = 255 * 32 / 63 + 2;
    struct Case {
        const char* name;
        Bgra in;
        Bgra want;  // colour and alpha computed from the input
        int tolerance;
    };
    const Case cases[] = {
        {"red bar at half", {0, 0, 191, 127}, {0, 0, 191, 127}, 0},
        {"grey at a quarter", {85, 85, 85, 63}, {85, 85, 85, 63}, 0},
        {"random colour off the grid at 200", {17, 99, 201, 200}, {17, 99, 201, 200}, 0},
        {"green at half is keyed whole", {0, 255, 0, 127}, {0, 0, 0, 0}, 0},
        {"fully transparent stays so", {40, 50, 60, 0}, {40, 50, 60, 0}, 0},
    };
    ChromaKeyLabel label;
    ChromaKeyCube key;
    for (const auto& c : cases) EXPECT_EQ(at(key.apply(row({c.in}), label), 0), c.want) << c.name;

    // An edge pixel at alpha 255 and at alpha 128: the same colour, half the alpha.
    const Bgra opaque = at(key.apply(row({{130, step, 130, 255}}), label), 0);
    const Bgra half = at(key.apply(row({{130, step, 130, 128}}), label), 0);
    EXPECT_EQ(half[0], opaque[0]);
    EXPECT_EQ(half[1], opaque[1]);
    EXPECT_EQ(half[2], opaque[2]);
    EXPECT_NEAR(half[3], opaque[3] * 128 / 255.0, 1);
}

// Every colour of a bar picture at 50 % through the key, checked against
// what the lookup's definition computes in double precision: the trilinear
// cube colour divided by its alpha, the alpha times the pixel's.
TEST(ChromaKey, StraightResultMatchesTheCubeComputedInDoublePrecision) {
    const std::vector<float> cube = ChromaKeyCube::make(0.3, 0.4);
    auto entry = [&](int r, int g, int b) { return &cube[4 * ((b * 64 + g) * 64 + r)]; };
    std::mt19937 random(7);
    std::vector<Bgra> colours;
    for (int i = 0; i < 4000; ++i)
        colours.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random() % 2 ? 127 : 255)});
    auto input = row(colours);
    ChromaKeyLabel label;
    ChromaKeyCube key;
    auto output = key.apply(input, label);
    int edges = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Bgra& p = colours[i];
        double pos[3], frac[3];
        int lo[3], hi[3];
        for (int axis = 0; axis < 3; ++axis) {  // r, g, b
            pos[axis] = p[2 - axis] * 63.0 / 255.0;
            lo[axis] = std::min(int(pos[axis]), 63);
            hi[axis] = std::min(lo[axis] + 1, 63);
            frac[axis] = pos[axis] - lo[axis];
        }
        double v[4] = {0, 0, 0, 0};
        for (int j = 0; j < 8; ++j) {
            const int r = j & 1 ? hi[0] : lo[0], g = j & 2 ? hi[1] : lo[1], b = j & 4 ? hi[2] : lo[2];
            const double w = (j & 1 ? frac[0] : 1 - frac[0]) * (j & 2 ? frac[1] : 1 - frac[1]) *
                             (j & 4 ? frac[2] : 1 - frac[2]);
            for (int c = 0; c < 4; ++c) v[c] += w * entry(r, g, b)[c];
        }
        const Bgra out = at(output, i);
        EXPECT_NEAR(out[3], v[3] * p[3], 1) << i;
        if (v[3] > 0.05) {
            EXPECT_NEAR(out[2], v[0] / v[3] * 255, 1) << i;
            EXPECT_NEAR(out[1], v[1] / v[3] * 255, 1) << i;
            EXPECT_NEAR(out[0], v[2] / v[3] * 255, 1) << i;
        }
        edges += v[3] > 0 && v[3] < 1;
    }
    EXPECT_GT(edges, 20) << "no pixels at the key's edge were looked at";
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
