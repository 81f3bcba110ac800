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

std::vector<float> ChromaKeyCube::make(double fromHue, double toHue) {
    constexpr int n = kDimension;
    std::vector<float> cube;
    cube.reserve(static_cast<std::size_t>(n) * n * n * 4);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double red = r / 63.0, green = g / 63.0, blue = b / 63.0;
                const double h = hue(red, green, blue);
                const float a = fromHue <= h && h <= toHue ? 0.0f : 1.0f;
                cube.push_back(static_cast<float>(red) * a);
                cube.push_back(static_cast<float>(green) * a);
                cube.push_back(static_cast<float>(blue) * a);
                cube.push_back(a);
            }
    return cube;
}

std::vector<imaging::CubeCell> ChromaKeyCube::cells(const std::vector<float>& cube) {
    constexpr int n = kDimension;
    auto keyed = [&](int r, int g, int b) { return cube[4 * ((static_cast<std::size_t>(b) * n + g) * n + r) + 3] == 0.0f; };
    std::vector<imaging::CubeCell> out(static_cast<std::size_t>(n) * n * n);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                int count = 0;
                for (int corner = 0; corner < 8; ++corner)
                    count += keyed(std::min(r + (corner & 1), n - 1), std::min(g + ((corner >> 1) & 1), n - 1),
                                   std::min(b + (corner >> 2), n - 1));
                out[(static_cast<std::size_t>(b) * n + g) * n + r] = count == 8   ? imaging::CubeCell::transparent
                                                                     : count == 0 ? imaging::CubeCell::identity
                                                                                  : imaging::CubeCell::blend;
            }
    return out;
}

const std::vector<float>& ChromaKeyCube::cubeFor(double fromHue, double toHue) {
    if (cube_.empty() || fromHue != cubeFrom_ || toHue != cubeTo_) {
        cube_ = make(fromHue, toHue);
        cells_ = cells(cube_);
        cubeFrom_ = fromHue;
        cubeTo_ = toHue;
    }
    return cube_;
}

media::PixelBufferRef ChromaKeyCube::apply(const media::PixelBufferRef& input, const ChromaKeyLabel& label) {
    if (!input || input->format() != media::PixelFormat::BGRA) return input;
    const double from = label.fromHue.load();
    const double to = label.toHue.load();
    media::PixelBufferRef output = pool_.take(input->width(), input->height());
    if (!output) return input;
    const std::vector<float>& cube = cubeFor(from, to);
    if (imaging::applyColorCube(imaging::Buffer::of(*input), imaging::Buffer::of(*output), cube.data(), kDimension,
                                cells_.data()) != imaging::Error::none)
        return input;
    return output;
}

}  // namespace velorin
