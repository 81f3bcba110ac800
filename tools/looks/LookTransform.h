// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colour looks of the filter panel as transforms of true colours (red,
// green, blue, each 0..1), the table of the 35 looks, and the cube files made
// from them.
//
// A look is applied in this order: white balance, per-channel lift, gamma and
// gain, a contrast curve, saturation, split toning of shadows and highlights,
// a monochrome mix and a fade of the blacks; the result is clamped to 0..1.
#include <array>
#include <string>
#include <vector>

namespace velorin::looks {

using Rgb = std::array<double, 3>;

struct Look {
    const char* file;                  // "<Name> <n>", the name of the cube and preview files
    double temperature = 0;            // warm above 0, cool below (-1..1)
    double tint = 0;                   // magenta above 0, green below (-1..1)
    Rgb lift{0, 0, 0};                 // raises the blacks of each channel
    Rgb gamma{1, 1, 1};                // above 1 brightens the mid-tones
    Rgb gain{1, 1, 1};                 // scales the whites
    double contrast = 0;               // S-curve above 0, flatter below (-1..1)
    double saturation = 1;             // 0 grey, 1 unchanged
    Rgb shadowTone{0.5, 0.5, 0.5};     // the colour pushed into the shadows (grey: none)
    Rgb highlightTone{0.5, 0.5, 0.5};  // and into the highlights
    double split = 0;                  // strength of both tones
    double mono = 0;                   // 0 colour, 1 black and white
    Rgb monoWeights{0.2126, 0.7152, 0.0722};
    double fade = 0;  // lifts the blacks and dims the whites (0..0.3)
};

// The 35 looks in the panel's order.
const std::vector<Look>& lookTable();

Rgb apply(const Look& look, const Rgb& colour);

constexpr int kCubeSize = 33;

// The cube file of a look. The engine reads a BGRA pixel's bytes (blue,
// green, red) as the cube's (red, green, blue) coordinates and writes the
// result's channels back in that order, so the file holds the look with red
// and blue swapped in coordinates and values: a frame gets the look's true
// colours.
std::string cubeText(const Look& look);

}  // namespace velorin::looks
