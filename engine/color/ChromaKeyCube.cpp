// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/ChromaKeyCube.h"

#include <algorithm>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/ColorCube.h"

namespace velorin {

double ChromaKeyCube::hue(double red, double green, double blue) {
    const double high = std::max({red, green, blue});
    const double low = std::min({red, green, blue});
    const double range = high - low;
    if (range <= 0.0) return 0.0;
    double h;
    if (red == high) {
        h = (green - blue) / range;
    } else if (green == high) {
        h = 2.0 + (blue - red) / range;
    } else {
        h = 4.0 + (red - green) / range;
    }
    h /= 6.0;
    return h < 0.0 ? h + 1.0 : h;
}

namespace {

constexpr int kN = ChromaKeyCube::kDimension;
constexpr std::size_t kPoints = static_cast<std::size_t>(kN) * kN * kN;

// The hue of every grid colour, in the cube's order, worked out once: a new
// range then costs a comparison a point, not a hue.
const std::vector<double>& gridHues() {
    static const std::vector<double> hues = [] {
        std::vector<double> out;
        out.reserve(kPoints);
        for (int b = 0; b < kN; ++b)
            for (int g = 0; g < kN; ++g)
                for (int r = 0; r < kN; ++r) out.push_back(ChromaKeyCube::hue(r / 63.0, g / 63.0, b / 63.0));
        return out;
    }();
    return hues;
}

}  // namespace

void ChromaKeyCube::fill(std::vector<float>& cube, double fromHue, double toHue) {
    const std::vector<double>& hues = gridHues();
    float grid[kN];
    for (int i = 0; i < kN; ++i) grid[i] = static_cast<float>(i / 63.0);
    cube.resize(kPoints * 4);
    float* out = cube.data();
    std::size_t point = 0;
    for (int b = 0; b < kN; ++b)
        for (int g = 0; g < kN; ++g)
            for (int r = 0; r < kN; ++r, ++point, out += 4) {
                const double h = hues[point];
                const float a = fromHue <= h && h <= toHue ? 0.0f : 1.0f;
                out[0] = grid[r] * a;
                out[1] = grid[g] * a;
                out[2] = grid[b] * a;
                out[3] = a;
            }
}

std::vector<float> ChromaKeyCube::make(double fromHue, double toHue) {
    std::vector<float> cube;
    fill(cube, fromHue, toHue);
    return cube;
}

void ChromaKeyCube::fillCells(std::vector<imaging::CubeCell>& out, const std::vector<float>& cube) {
    // A cell's eight corners are the point and its upper neighbours along
    // each axis (the point itself at an axis's top end). "All keyed" and
    // "any keyed" over them are taken one axis at a time, as two bits.
    constexpr uint8_t kAll = 1, kAny = 2;
    out.resize(kPoints);
    auto* flags = reinterpret_cast<uint8_t*>(out.data());
    for (std::size_t i = 0; i < kPoints; ++i) flags[i] = cube[4 * i + 3] == 0.0f ? kAll | kAny : 0;
    // Along one axis, each point takes in its upper neighbour `stride` on, in
    // runs of `run` points; the axis's top points keep their own (folding a
    // point with itself changes nothing). In place is safe: a point reads a
    // neighbour further on, not yet folded.
    const auto fold = [flags](std::size_t stride, std::size_t run, std::size_t period) {
        for (std::size_t start = 0; start < kPoints; start += period) {
            uint8_t* f = flags + start;
            for (std::size_t i = 0; i < run; ++i)
                f[i] = static_cast<uint8_t>((f[i] & f[i + stride] & kAll) | ((f[i] | f[i + stride]) & kAny));
        }
    };
    constexpr std::size_t kRow = kN, kPlane = static_cast<std::size_t>(kN) * kN;
    fold(1, kRow - 1, kRow);
    fold(kRow, kPlane - kRow, kPlane);
    fold(kPlane, kPoints - kPlane, kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const uint8_t f = flags[i];
        out[i] = f & kAll ? imaging::CubeCell::transparent : f & kAny ? imaging::CubeCell::blend : imaging::CubeCell::identity;
    }
}

std::vector<imaging::CubeCell> ChromaKeyCube::cells(const std::vector<float>& cube) {
    std::vector<imaging::CubeCell> out;
    fillCells(out, cube);
    return out;
}

void ChromaKeyCube::fillCorners(std::vector<uint8_t>& out, const std::vector<float>& cube) {
    // Bit dr + 2 dg + 4 db of a cell: its corner one step up along the axes
    // of the set d's is kept (the cell's own point at an axis's top end).
    // Built one axis at a time: each point takes in the bits of its upper
    // neighbour `stride` on, shifted above its own. In place is safe: a point
    // reads a neighbour further on, not yet changed.
    out.resize(kPoints + 3);
    uint8_t* bits = out.data();
    for (std::size_t i = 0; i < kPoints; ++i) bits[i] = cube[4 * i + 3] != 0.0f ? 1 : 0;
    bits[kPoints] = bits[kPoints + 1] = bits[kPoints + 2] = 0;
    const auto fold = [bits](std::size_t stride, std::size_t period, int shift) {
        const std::size_t run = period - stride;
        for (std::size_t start = 0; start < kPoints; start += period) {
            uint8_t* f = bits + start;
            for (std::size_t i = 0; i < period; ++i) {
                const uint8_t above = i < run ? f[i + stride] : f[i];
                f[i] = static_cast<uint8_t>(f[i] | above << shift);
            }
        }
    };
    constexpr std::size_t kRow = kN, kPlane = static_cast<std::size_t>(kN) * kN;
    fold(1, kRow, 1);
    fold(kRow, kPlane, 2);
    fold(kPlane, kPoints, 4);
}

std::vector<uint8_t> ChromaKeyCube::corners(const std::vector<float>& cube) {
    std::vector<uint8_t> out;
    fillCorners(out, cube);
    return out;
}

void ChromaKeyCube::prepare(double fromHue, double toHue) {
    if (cube_.empty() || fromHue != cubeFrom_ || toHue != cubeTo_) {
        // Made again in the storage of the last range's: no allocation.
        fill(cube_, fromHue, toHue);
        fillCorners(corners_, cube_);
        cubeFrom_ = fromHue;
        cubeTo_ = toHue;
    }
}

media::PixelBufferRef ChromaKeyCube::apply(const media::PixelBufferRef& input, const ChromaKeyLabel& label) {
    if (!input || input->format() != media::PixelFormat::BGRA) return input;
    const double from = label.fromHue.load();
    const double to = label.toHue.load();
    media::PixelBufferRef output = pool_.take(input->width(), input->height());
    if (!output) return input;
    prepare(from, to);
    if (imaging::applyKeyCube(imaging::Buffer::of(*input), imaging::Buffer::of(*output), corners_.data(), kDimension) !=
        imaging::Error::none)
        return input;
    return output;
}

}  // namespace velorin
