// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BgraScale.h"

#include <libyuv/scale_argb.h>

namespace velorin {

// Stretches one BGRA view onto another with libyuv's bilinear filter, each axis by its own factor.
// Null data and sizes below 1 are refused first, and libyuv's 0 for success becomes true.
bool scaleBgra(const BgraView& source, const BgraView& destination) {
    if (!source.data || !destination.data || source.width <= 0 || source.height <= 0 || destination.width <= 0 ||
        destination.height <= 0)
        return false;
    return libyuv::ARGBScale(source.data, source.bytesPerRow, source.width, source.height, destination.data,
                             destination.bytesPerRow, destination.width, destination.height,
                             libyuv::kFilterBilinear) == 0;
}

}  // namespace velorin
