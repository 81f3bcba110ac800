// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour cube: a dimension^3 table of premultiplied RGBA floats (0..1), red
// index fastest, then green, then blue, looked up trilinearly by each pixel's
// colour (its colour bytes as they stand: pixels are straight alpha). The
// result is straight alpha too: its colour is the looked-up colour divided
// by the looked-up alpha, its alpha that alpha times the pixel's own, so a
// pixel made half transparent before keeps its colour and is not darkened
// a second time. Colours that fall on grid points come back exactly.

#include <cstdint>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// What is known of the cell between a grid point and its upper neighbours
// (the same point at the top end of an axis), for a shortcut that gives the
// same bytes as the lookup.
enum class CubeCell : uint8_t {
    blend = 0,        // look it up
    transparent = 1,  // every corner is (0, 0, 0, 0): the result is 0
    identity = 2,     // every corner is its own grid colour with alpha 1: the pixel stays as it is
};

// BGRA source to BGRA destination of the same size. `cube` holds
// dimension^3 * 4 floats; dimension must lie in 2..256. `cells`, when given,
// holds dimension^3 CubeCell values indexed like the cube by lower grid point.
Error applyColorCube(const Buffer& source, const Buffer& destination, const float* cube, int dimension,
                     const CubeCell* cells = nullptr);

// A key cube: every grid point (r, g, b) either keeps its own colour, the
// floats of r / (dimension - 1) and so on rounded from double, with alpha 1,
// or is (0, 0, 0, 0). Such a cube is given by the kept corners of each cell:
// `corners` holds dimension^3 bytes indexed like the cube by lower grid
// point, bit dr + 2 dg + 4 db set when the corner (r + dr, g + dg, b + db)
// is kept (the same point at the top end of an axis), and 3 spare bytes
// after them. The bytes are those applyColorCube gives for that cube, with
// no reads of it: a cell of the key's edge is interpolated from its corner
// bits and the grid's values.
Error applyKeyCube(const Buffer& source, const Buffer& destination, const uint8_t* corners, int dimension);

}  // namespace velorin::imaging
