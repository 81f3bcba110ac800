// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/looks/LookTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velorin::looks {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

}  // namespace

Rgb apply(const Look& look, const Rgb& colour) {
    Rgb c = colour;
    // White balance: warm raises red and lowers blue; tint trades green for magenta.
    c[0] *= 1 + 0.20 * look.temperature;
    c[2] *= 1 - 0.20 * look.temperature;
    c[1] *= 1 - 0.12 * look.tint;
    for (int i = 0; i < 3; ++i) {
        double v = clamp01(c[i]);
        v = look.gain[i] * (v + look.lift[i] * (1 - v));
        v = std::pow(clamp01(v), 1 / look.gamma[i]);
        // Contrast: towards (or away from) a smooth S-curve around the middle.
        const double s = v * v * (3 - 2 * v);
        c[i] = v + look.contrast * (s - v) * 2;
    }
    const double y = luma(c);
    for (double& v : c) v = y + look.saturation * (v - y);
    if (look.split != 0) {
        const double l = clamp01(luma(c));
        const double shadow = (1 - l) * (1 - l), highlight = l * l;
        for (int i = 0; i < 3; ++i)
            c[i] += 2 * look.split * ((look.shadowTone[i] - 0.5) * shadow + (look.highlightTone[i] - 0.5) * highlight);
    }
    if (look.mono != 0) {
        const auto& w = look.monoWeights;
        const double sum = w[0] + w[1] + w[2];
        const double m = (w[0] * c[0] + w[1] * c[1] + w[2] * c[2]) / sum;
        for (double& v : c) v += look.mono * (m - v);
    }
    for (double& v : c) v = clamp01(look.fade + clamp01(v) * (1 - 1.4 * look.fade));
    return c;
}

std::string cubeText(const Look& look) {
    std::string text = "TITLE \"" + std::string(look.file) + "\"\n";
    text += "# Made by velorin_make_looks from the project's own colour transform.\n";
    text += "LUT_3D_SIZE " + std::to_string(kCubeSize) + "\n";
    text += "DOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
    const double last = kCubeSize - 1;
    char line[64];
    // The cube's red runs fastest. Its axes are the frame's blue, green and
    // red bytes, so the true colour of entry (x, y, z) is (z, y, x) and the
    // entry holds the result's blue, green and red.
    for (int z = 0; z < kCubeSize; ++z)
        for (int y = 0; y < kCubeSize; ++y)
            for (int x = 0; x < kCubeSize; ++x) {
                const Rgb out = apply(look, {z / last, y / last, x / last});
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", out[2], out[1], out[0]);
                text += line;
            }
    return text;
}

}  // namespace velorin::looks
