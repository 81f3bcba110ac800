// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an element's picture goes inside its region of the composed frame,
// and which part of the picture is drawn there, so that no picture is drawn
// out of shape; the preview draws the same way:
//
// - a background fills its region with its aspect kept: the overflow is cut
//   off on both sides alike, or at the bottom;
// - a camera picture that is wider than high fills its region likewise; one
//   that is higher than wide (a turned phone) is fitted into it, centred
//   across and at the top, and the region's rest stays as it is below it;
// - every other element (the brand) is stretched over its region, which its
//   writer made in the picture's own shape.
//
// All in whole pixels; the region's own origin is (0, 0).

#include "engine/composition/Rect.h"
#include "engine/composition/SceneElement.h"

namespace velorin {

struct Placement {
    Rect source;       // in the picture
    Rect destination;  // in the region

    // The picture of width x height of an element of `type` in a region of
    // regionWidth x regionHeight (all at least 1).
    static Placement of(ElementType type, int width, int height, int regionWidth, int regionHeight);
};

}  // namespace velorin
