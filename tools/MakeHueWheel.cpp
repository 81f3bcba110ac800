// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the hue picture of the chroma-key board ("hsv"): a 424 x 370 PNG with
// a colour wheel around (200, 186), drawn at twice the board's 212 x 185 so the
// ring's centre (100, 93) falls on the wheel's. Hue fraction f lies at the angle
// f x 2 pi counter-clockwise on screen from +x, as the ring draws it; the hue of
// each pixel is the one the chroma key measures (the hexcone hue of its red,
// green and blue), so ring, picture and key agree. Saturation grows from the
// centre out, brightness is full, and the disc's edge is smoothed over one
// pixel; outside it the picture is transparent. The output is the same on
// every run.
//
//   velorin_make_hue_wheel <output.png>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/ImageFile.h"

namespace {

constexpr int kWidth = 424;
constexpr int kHeight = 370;
constexpr double kCentreX = 200;
constexpr double kCentreY = 186;
constexpr double kRadius = 182;
constexpr double kPi = 3.141592653589793;

struct Rgb {
    double r, g, b;
};

// Full-value colour of hue h (0..1) and saturation s (0..1).
Rgb hsv(double h, double s) {
    const double sector = h * 6.0;
    const int i = static_cast<int>(std::floor(sector)) % 6;
    const double f = sector - std::floor(sector);
    const double p = 1.0 - s, q = 1.0 - s * f, t = 1.0 - s * (1.0 - f);
    switch (i) {
    case 0:
        return {1, t, p};
    case 1:
        return {q, 1, p};
    case 2:
        return {p, 1, t};
    case 3:
        return {p, q, 1};
    case 4:
        return {t, p, 1};
    default:
        return {1, p, q};
    }
}

uint8_t byteOf(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    const auto picture = velorin::imaging::OwnedBuffer::allocate(kWidth, kHeight);
    const auto& view = picture.view();
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = view.row(y);
        for (int x = 0; x < kWidth; ++x) {
            // Pixel centres; y grows downwards, so the angle's sine is taken upwards.
            const double dx = x + 0.5 - kCentreX, dy = kCentreY - (y + 0.5);
            const double distance = std::hypot(dx, dy);
            double angle = std::atan2(dy, dx);
            if (angle < 0) angle += 2 * kPi;
            const double hue = std::min(angle / (2 * kPi), 1.0);
            const Rgb c = hsv(hue == 1.0 ? 0.0 : hue, std::min(distance / kRadius, 1.0));
            uint8_t* p = row + 4 * x;
            p[0] = byteOf(c.b);
            p[1] = byteOf(c.g);
            p[2] = byteOf(c.r);
            p[3] = byteOf(kRadius + 0.5 - distance);
        }
    }
    const auto png = velorin::imaging::encodeImage(view, velorin::imaging::ImageFileFormat::png);
    if (png.empty() || !velorin::imaging::writeFileAtomically(argv[1], png)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
