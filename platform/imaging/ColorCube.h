// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour cube: a dimension^3 table of premultiplied RGBA floats (0..1), red
// index fastest, then green, then blue, looked up trilinearly by each pixel's
// colour. The result is premultiplied and scaled by the pixel's own alpha;
// colours that fall on grid points come back exactly.

#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// BGRA source to BGRA destination of the same size. `cube` holds
// dimension^3 * 4 floats; dimension must lie in 2..256.
Error applyColorCube(const Buffer& source, const Buffer& destination, const float* cube, int dimension);

}  // namespace velorin::imaging
