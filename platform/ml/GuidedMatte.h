// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The full-size matte of a guided filter, in one pass over the picture.
//
// The network gives the filter's two coefficient planes, scale and offset,
// at its own small size; each matte pixel is
//   clip(scale' x mean + offset', 0, 1)   as round(255 x value),
// where scale' and offset' are the planes enlarged bilinearly to the
// picture's size (as OpenCV's resize enlarges them, LinearTaps.h) and mean
// is the mean of the pixel's B, G and R / 255. Nothing of full size is kept
// but the picture read and the matte written: each coefficient row is
// enlarged across once, into a band's own rows, when a matte row first needs
// it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ml/LinearTaps.h"

namespace velorin::ml {

class GuidedMatte {
public:
    // The rows one band of matte rows works in; kept between frames so a
    // frame allocates nothing.
    struct BandRows {
        std::vector<float> scale[2], offset[2], values;
    };

    // A matte of `width` x `height` from coefficient planes of
    // `coefficientWidth` x `coefficientHeight` (all at least 1).
    GuidedMatte(int width, int height, int coefficientWidth, int coefficientHeight);

    int width() const { return width_; }
    int height() const { return height_; }
    int coefficientWidth() const { return coefficientWidth_; }
    int coefficientHeight() const { return coefficientHeight_; }

    // Matte rows [first, last) into `matte` (a byte a pixel), from the
    // coefficient planes (rows of `coefficientWidth()` floats) and the BGRA
    // picture of the matte's size. Bands running at once each need their
    // own `band`.
    void compute(const float* scale, const float* offset, const uint8_t* bgra, std::size_t bgraStride,
                 uint8_t* matte, std::size_t matteStride, int first, int last, BandRows& band) const;

private:
    int width_, height_, coefficientWidth_, coefficientHeight_;
    LinearTaps columns_;
    LinearTaps rows_;
};

}  // namespace velorin::ml
