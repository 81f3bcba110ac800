// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scaling, quarter-turn rotation and reflection of 4-byte pixels (any channel
// order: the channels are moved together).

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// Resamples src into dst of any size: a reduction averages the area each
// output pixel covers, an enlargement is bilinear (see BandScaler; a flat
// colour stays exact).
Error scale(const Buffer& src, const Buffer& dst);
// The rows [firstRow, endRow) of what `scale` writes into dst, byte for
// byte, so bands of rows can be scaled on several threads.
Error scaleRows(const Buffer& src, const Buffer& dst, int firstRow, int endRow);

// Rotation clockwise by 90, 180 or 270 degrees; dst has the rotated size
// (width and height swapped for 90 and 270). Other angles: invalidParameter.
Error rotate(const Buffer& src, const Buffer& dst, int degreesClockwise);

// Mirror images; src and dst have the same size and do not overlap.
Error reflectHorizontally(const Buffer& src, const Buffer& dst);
Error reflectVertically(const Buffer& src, const Buffer& dst);

}  // namespace velorin::imaging
