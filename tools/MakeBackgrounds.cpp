// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the ten built-in backgrounds of the background panel into a resources
// folder: "images/bg_<i>.jpg" (1280 x 720) and their cells "images/bg_t_<i>.png"
// (176 x 104, the middle of the picture at the cell's aspect). Each picture is
// drawn here from gradients, soft lights and noise textures; the output is the
// same on every run.
//
//   velorin_make_backgrounds <resources folder>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/ImageFile.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kCellWidth = 176;
constexpr int kCellHeight = 104;

using Rgb = std::array<double, 3>;

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
Rgb scaled(const Rgb& c, double k) { return {c[0] * k, c[1] * k, c[2] * k}; }
Rgb added(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
double smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A fixed pseudo-random sequence (a 32-bit linear congruential generator).
struct Random {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// Value noise: hashed lattice values, smoothly interpolated, four octaves.
double lattice(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xffffff) / 16777216.0;
}
double noise(double x, double y, uint32_t seed) {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = smooth(x - ix), fy = smooth(y - iy);
    const double top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * fx;
    const double bottom = lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * fx;
    return top + (bottom - top) * fy;
}
double fractal(double x, double y, uint32_t seed) {
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * noise(x, y, seed + octave);
        x *= 2;
        y *= 2;
        amplitude /= 2;
    }
    return sum / 0.9375;
}

// Soft discs of light laid over a picture.
struct Light {
    double x, y, radius;  // in units of the picture's height
    Rgb colour;
    double strength;
};
std::vector<Light> lights(uint32_t seed, int count, double minRadius, double maxRadius, double lowest,
                          const std::vector<Rgb>& colours, double strength) {
    Random random{seed};
    std::vector<Light> out;
    for (int i = 0; i < count; ++i) {
        Light light;
        light.x = random.next() * kWidth / double(kHeight);
        light.y = lowest + random.next() * (1 - lowest);
        light.radius = minRadius + random.next() * (maxRadius - minRadius);
        light.colour = colours[static_cast<std::size_t>(random.next() * colours.size()) % colours.size()];
        light.strength = strength * (0.5 + 0.5 * random.next());
        out.push_back(light);
    }
    return out;
}
Rgb withLights(Rgb base, const std::vector<Light>& all, double x, double y) {
    for (const auto& light : all) {
        const double d = std::hypot(x - light.x, y - light.y) / light.radius;
        if (d >= 1) continue;
        // A flat disc with a soft rim, as out-of-focus lights look.
        const double a = light.strength * (1 - smooth((d - 0.75) / 0.25));
        base = mix(base, light.colour, a);
    }
    return base;
}

// Each background as the colour at (u, v) of the picture: u across 0..16/9, v down 0..1.
using Painter = std::function<Rgb(double u, double v)>;

std::vector<Painter> painters() {
    std::vector<Painter> all;
    // 1: dusk, warm above, violet below, a low sun.
    all.push_back([](double u, double v) {
        Rgb c = v < 0.55 ? mix({0.99, 0.62, 0.34}, {0.93, 0.38, 0.46}, smooth(v / 0.55))
                         : mix({0.93, 0.38, 0.46}, {0.28, 0.14, 0.38}, smooth((v - 0.55) / 0.45));
        const double d = std::hypot(u - 1.25, v - 0.58);
        return added(c, scaled({1.0, 0.85, 0.5}, 0.55 * std::exp(-d * d / 0.03)));
    });
    // 2: studio backdrop, a pale blue light in the middle falling off to navy.
    all.push_back([](double u, double v) {
        const double d = std::hypot((u - 0.89) / 1.3, v - 0.42);
        return mix({0.60, 0.69, 0.80}, {0.07, 0.11, 0.21}, smooth(d / 0.75));
    });
    // 3: foliage out of focus.
    static const auto leaves =
        lights(3, 46, 0.04, 0.12, 0.0, {{0.55, 0.80, 0.35}, {0.85, 0.90, 0.45}, {0.35, 0.65, 0.30}}, 0.35);
    all.push_back([](double u, double v) {
        const Rgb base = mix({0.06, 0.22, 0.10}, {0.16, 0.36, 0.14}, smooth(u / 1.78 * 0.6 + v * 0.4));
        return withLights(base, leaves, u, v);
    });
    // 4: wooden planks.
    all.push_back([](double u, double v) {
        const double plank = std::floor(v * 6);
        const double grain = fractal(u * 3 + plank * 7.3, v * 40, 41);
        const double rings = 0.5 + 0.5 * std::sin((u * 9 + grain * 4 + plank) * 3.1);
        Rgb c = mix({0.45, 0.28, 0.16}, {0.62, 0.42, 0.25}, 0.35 * rings + 0.65 * grain);
        const double seam = std::fabs(v * 6 - plank - 0.5) * 2;  // 1 at a seam
        return scaled(c, 1 - 0.35 * smooth((seam - 0.93) / 0.07));
    });
    // 5: concrete wall lit from the upper left.
    all.push_back([](double u, double v) {
        const double t = 0.55 * fractal(u * 6, v * 6, 51) + 0.45 * fractal(u * 40, v * 40, 57);
        const double light = 1.1 - 0.45 * std::hypot(u * 0.5, v);
        const double g = (0.42 + 0.22 * t) * light;
        return Rgb{g, g * 0.99, g * 0.97};
    });
    // 6: pastel diagonal with a soft band of light.
    all.push_back([](double u, double v) {
        const double t = smooth((u / 1.78 + v) / 2);
        Rgb c = mix({0.98, 0.78, 0.82}, {0.72, 0.93, 0.86}, t);
        const double band = std::exp(-std::pow((u / 1.78 - v) * 3.0, 2));
        return mix(c, {1, 1, 1}, 0.25 * band);
    });
    // 7: city lights at night.
    static const auto city = lights(7, 70, 0.015, 0.06, 0.35,
                                    {{1.0, 0.65, 0.30}, {0.45, 0.65, 1.0}, {1.0, 0.45, 0.65}, {1.0, 0.9, 0.7}}, 0.7);
    all.push_back([](double u, double v) {
        const Rgb base = mix({0.03, 0.04, 0.12}, {0.10, 0.08, 0.20}, smooth(v));
        return withLights(base, city, u, v);
    });
    // 8: a light wall with sunlight falling through a window.
    all.push_back([](double u, double v) {
        const Rgb wall{0.82, 0.76, 0.68};
        const double across = (u + v * 0.6) * 4.0;
        const double shaft =
            smooth(0.5 + 0.5 * std::sin(across * 3.14159)) * smooth(1.2 - std::hypot(u - 0.6, v - 0.3));
        const double vignette = 1 - 0.3 * smooth(std::hypot(u - 0.89, v - 0.5) / 1.0);
        return scaled(mix(wall, {1.0, 0.93, 0.80}, 0.5 * shaft), vignette);
    });
    // 9: layers of teal waves.
    all.push_back([](double u, double v) {
        const double wave = v + 0.05 * std::sin(u * 7) + 0.03 * std::sin(u * 13 + 1.7);
        const double band = std::floor(wave * 7) / 7;
        Rgb c = mix({0.10, 0.45, 0.50}, {0.02, 0.16, 0.24}, band);
        const double edge = wave * 7 - std::floor(wave * 7);
        return scaled(c, 0.9 + 0.1 * smooth(edge / 0.15));
    });
    // 10: a spotlight on charcoal.
    all.push_back([](double u, double v) {
        const double d = std::hypot((u - 0.89) / 1.2, (v - 0.32) * 1.1);
        const Rgb base{0.09, 0.09, 0.10};
        return mix({0.48, 0.45, 0.42}, base, smooth(d / 0.62));
    });
    return all;
}

uint8_t byteOf(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

bool write(const std::string& path, const velorin::imaging::Buffer& pixels, velorin::imaging::ImageFileFormat format) {
    const auto bytes = velorin::imaging::encodeImage(pixels, format, 92);
    return !bytes.empty() && velorin::imaging::writeFileAtomically(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/images";
    std::filesystem::create_directories(folder);
    const auto all = painters();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto picture = velorin::imaging::OwnedBuffer::allocate(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = picture.view().row(y);
            for (int x = 0; x < kWidth; ++x) {
                const Rgb c = all[i]((x + 0.5) / kHeight, (y + 0.5) / kHeight);
                row[4 * x] = byteOf(c[2]);
                row[4 * x + 1] = byteOf(c[1]);
                row[4 * x + 2] = byteOf(c[0]);
                row[4 * x + 3] = 255;
            }
        }
        const std::string number = std::to_string(i + 1);
        // The cell shows the middle of the picture at its own aspect, not squeezed.
        const int cropWidth = kHeight * kCellWidth / kCellHeight;
        const auto middle = picture.view().region((kWidth - cropWidth) / 2, 0, cropWidth, kHeight, 4);
        auto cell = velorin::imaging::OwnedBuffer::allocate(kCellWidth, kCellHeight);
        if (velorin::imaging::scale(middle, cell.view()) != velorin::imaging::Error::none ||
            !write(folder + "/bg_" + number + ".jpg", picture.view(), velorin::imaging::ImageFileFormat::jpeg) ||
            !write(folder + "/bg_t_" + number + ".png", cell.view(), velorin::imaging::ImageFileFormat::png)) {
            std::fprintf(stderr, "cannot write background %s\n", number.c_str());
            return 1;
        }
    }
    return 0;
}
