// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ColorCube.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace velorin::imaging {
namespace {

// Where a byte value falls between two grid points of the cube.
struct Step {
    int index;   // lower grid point
    int next;    // upper grid point (the same one at the top)
    float frac;  // weight of the upper one
};

std::array<Step, 256> steps(int dimension) {
    std::array<Step, 256> table{};
    const int last = dimension - 1;
    for (int v = 0; v < 256; ++v) {
        const float position = static_cast<float>(v * last) / 255.0f;
        const int index = std::min(static_cast<int>(position), last);
        table[v] = {index, std::min(index + 1, last), position - static_cast<float>(index)};
    }
    return table;
}

uint8_t toByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

}  // namespace

Error applyColorCube(const Buffer& source, const Buffer& destination, const float* cube, int dimension,
                     const CubeCell* cells) {
    if (!cube) return Error::nullPointerArgument;
    if (dimension < 2 || dimension > 256) return Error::invalidParameter;
    if (!source.valid(4) || !destination.valid(4)) return Error::invalidRowBytes;
    if (source.width != destination.width || source.height != destination.height) return Error::bufferSizeMismatch;

    const std::array<Step, 256> step = steps(dimension);
    const std::size_t n = static_cast<std::size_t>(dimension);
    auto entry = [&](int r, int g, int b) { return cube + 4 * ((static_cast<std::size_t>(b) * n + g) * n + r); };
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* in = source.row(y);
        uint8_t* out = destination.row(y);
        for (int x = 0; x < source.width; ++x, in += 4, out += 4) {
            const Step& sb = step[in[0]];
            const Step& sg = step[in[1]];
            const Step& sr = step[in[2]];
            if (cells) {
                const CubeCell cell = cells[(static_cast<std::size_t>(sb.index) * n + sg.index) * n + sr.index];
                if (cell == CubeCell::transparent) {
                    std::memset(out, 0, 4);
                    continue;
                }
                if (cell == CubeCell::identity && in[3] == 255) {
                    std::memcpy(out, in, 4);
                    continue;
                }
            }
            const float fr = sr.frac, fg = sg.frac, fb = sb.frac;
            const float* c000 = entry(sr.index, sg.index, sb.index);
            const float* c100 = entry(sr.next, sg.index, sb.index);
            const float* c010 = entry(sr.index, sg.next, sb.index);
            const float* c110 = entry(sr.next, sg.next, sb.index);
            const float* c001 = entry(sr.index, sg.index, sb.next);
            const float* c101 = entry(sr.next, sg.index, sb.next);
            const float* c011 = entry(sr.index, sg.next, sb.next);
            const float* c111 = entry(sr.next, sg.next, sb.next);
            const float scale = static_cast<float>(in[3]);
            float rgba[4];
            for (int c = 0; c < 4; ++c) {
                const float low = (c000[c] * (1.0f - fr) + c100[c] * fr) * (1.0f - fg) +
                                  (c010[c] * (1.0f - fr) + c110[c] * fr) * fg;
                const float high = (c001[c] * (1.0f - fr) + c101[c] * fr) * (1.0f - fg) +
                                   (c011[c] * (1.0f - fr) + c111[c] * fr) * fg;
                rgba[c] = (low * (1.0f - fb) + high * fb) * scale;
            }
            out[0] = toByte(rgba[2]);
            out[1] = toByte(rgba[1]);
            out[2] = toByte(rgba[0]);
            out[3] = toByte(rgba[3]);
        }
    }
    return Error::none;
}

}  // namespace velorin::imaging
