// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chroma key by colour cube: a 64^3 cube whose entries are fully transparent
// where the colour's hue lies in the keyed range (both ends included) and the
// colour itself elsewhere, premultiplied. A range whose lower end exceeds its
// upper end keys nothing; greys have hue 0.
//
// The cube depends on the range alone, so it is kept until the range changes;
// the output buffers come from a pool of the frame's size. One instance
// serves one thread (the chain's worker).

#include <memory>
#include <vector>

#include "engine/ChromaKeyLabel.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class ChromaKeyCube {
public:
    static constexpr int kDimension = 64;

    // Hue of an RGB colour (components 0..1) as a fraction of the circle,
    // 0 for greys.
    static double hue(double red, double green, double blue);

    // 64 * 64 * 64 RGBA floats, red index fastest, then green, then blue.
    static std::vector<float> make(double fromHue, double toHue);

    // The keyed picture in a new BGRA buffer of the input's size; the input
    // itself when it is not a BGRA buffer or no buffer can be made.
    media::PixelBufferRef apply(const media::PixelBufferRef& input, const ChromaKeyLabel& label);

private:
    const std::vector<float>& cubeFor(double fromHue, double toHue);

    std::vector<float> cube_;
    double cubeFrom_ = 0.0;
    double cubeTo_ = 0.0;
    std::shared_ptr<media::PixelBufferPool> pool_;
};

}  // namespace velorin
