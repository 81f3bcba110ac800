// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules by which the camera preview box moves and resizes, as plain
// arithmetic (no Qt): each rule answers the writes to make to the
// controller's box, in order, or none when the event changes nothing.
//
// Move, with the drag's translation (tx, ty) since the box last moved:
// nothing unless |tx| or |ty| exceeds 1; nothing when the box would leave
// the canvas on either axis; else the offset's width, then its height.
//
// Resize by an edge handle, with the box (W, H), its offset (ox, oy) and the
// canvas (Vw, Vh) as they are at the event: nothing unless |tx| or |ty|
// exceeds 1; else the dragged dimension, clamped between the smallest box
// (160 wide, 90 high) and the canvas less the offset on that axis, the other
// dimension keeping W : H, then the box pushed into its corner (offset width
// first, then height): left → top right, right → top left, top → bottom
// left, bottom → top left. The dragged dimension is also capped so that the
// other one never exceeds the canvas (W' <= W·Vh/H for left and right,
// H' <= H·Vw/W for top and bottom): a box of another shape than the canvas,
// such as one restored from a scene or the 160 x 90 corner box, would
// otherwise grow past the canvas and then refuse every move.

#include <vector>

#include "home/CameraBox.h"

namespace velorin::ui {

enum class BoxHandle { left, right, top, bottom };

struct BoxWrite {
    enum class Field { width, height, offset };
    Field field;
    double value = 0;  // width or height
    Size offset;       // offset
    friend bool operator==(const BoxWrite&, const BoxWrite&) = default;
};
using BoxWrites = std::vector<BoxWrite>;

struct BoxGeometry {
    double width = 0;
    double height = 0;
    Size offset;
    double visioWidth = 0;
    double visioHeight = 0;
    double minWidth = 160;
    double minHeight = 90;
};

BoxWrites moveCameraBox(const BoxGeometry& box, double tx, double ty);
BoxWrites resizeCameraBox(const BoxGeometry& box, BoxHandle handle, double tx, double ty);

}  // namespace velorin::ui
