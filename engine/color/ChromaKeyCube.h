// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chroma key by colour cube: a 64^3 cube whose entries are fully transparent
// where the colour's hue lies in the keyed range (both ends included) and the
// colour itself elsewhere, premultiplied. A range whose lower end exceeds its
// upper end keys nothing; greys have hue 0. The keyed frame is straight
// alpha, as the frame it keys: a kept pixel keeps its colour and its alpha,
// one at the key's edge keeps its colour with part of its alpha.
//
// The cube depends on the range alone, so it is kept until the range changes;
// the output buffers come from a pool of the frame's size. Frames are keyed
// from the cube's kept corners (imaging::applyKeyCube), with the bytes of the
// full lookup. One instance
// serves one thread (the chain's worker).

#include <memory>
#include <vector>

#include "engine/color/ChromaKeyLabel.h"
#include "platform/imaging/ColorCube.h"
#include "platform/media/PixelBuffer.h"
#include "engine/adjust/FramePool.h"

namespace velorin {

class ChromaKeyCube {
public:
    static constexpr int kDimension = 64;

    // Hue of an RGB colour (components 0..1) as a fraction of the circle,
    // 0 for greys.
    static double hue(double red, double green, double blue);

    // 64 * 64 * 64 RGBA floats, red index fastest, then green, then blue.
    static std::vector<float> make(double fromHue, double toHue);
    // For each cell of such a cube, whether it is keyed whole, kept whole or
    // mixed (the lookup's shortcut).
    static std::vector<imaging::CubeCell> cells(const std::vector<float>& cube);
    // The kept corners of each cell of such a cube, as imaging::applyKeyCube
    // takes them.
    static std::vector<uint8_t> corners(const std::vector<float>& cube);

    // The keyed picture in a new BGRA buffer of the input's size; the input
    // itself when it is not a BGRA buffer or no buffer can be made.
    media::PixelBufferRef apply(const media::PixelBufferRef& input, const ChromaKeyLabel& label);

private:
    // make() and corners() into storage of the right size, kept from one
    // range to the next.
    static void fill(std::vector<float>& cube, double fromHue, double toHue);
    static void fillCells(std::vector<imaging::CubeCell>& out, const std::vector<float>& cube);
    static void fillCorners(std::vector<uint8_t>& out, const std::vector<float>& cube);
    void prepare(double fromHue, double toHue);

    std::vector<float> cube_;
    std::vector<uint8_t> corners_;
    double cubeFrom_ = 0.0;
    double cubeTo_ = 0.0;
    FramePool pool_;
};

}  // namespace velorin
