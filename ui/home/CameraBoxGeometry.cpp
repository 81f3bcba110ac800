// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/CameraBoxGeometry.h"

#include <algorithm>
#include <cmath>

namespace velorin::ui {
namespace {

// Works out the writes for one drag step from a snapshot of the box and changes no state itself:
// the caller applies the list in order and takes a fresh snapshot for the next step. Offsets count
// from the centred position, which is why the limits and corners are worked out from half sizes.
bool pastThreshold(double tx, double ty) { return std::abs(tx) > 1 || std::abs(ty) > 1; }

BoxWrite dimension(BoxWrite::Field field, double value) { return {field, value, {}}; }
BoxWrite offset(Size value) { return {BoxWrite::Field::offset, 0, value}; }

}  // namespace

BoxWrites moveCameraBox(const BoxGeometry& box, double tx, double ty) {
    if (!pastThreshold(tx, ty)) return {};
    const double x = box.offset.width + tx;
    // A step past the edge is refused whole, not shortened to fit: with a canvas 800 wide and a
    // box 160 wide, x = 320 passes (320 + 80 = 400) and x = 321 moves nothing on either axis.
    if (std::abs(x) + box.width / 2 > box.visioWidth / 2) return {};
    const double y = box.offset.height + ty;
    if (std::abs(y) + box.height / 2 > box.visioHeight / 2) return {};
    return {offset({x, box.offset.height}), offset({x, y})};
}

BoxWrites resizeCameraBox(const BoxGeometry& box, BoxHandle handle, double tx, double ty) {
    // The sizes must be positive because the ratio below divides by them.
    if (!pastThreshold(tx, ty) || box.width <= 0 || box.height <= 0) return {};
    const double W = box.width, H = box.height, Vw = box.visioWidth, Vh = box.visioHeight;
    const double ox = box.offset.width, oy = box.offset.height;
    const bool horizontal = handle == BoxHandle::left || handle == BoxHandle::right;
    if (horizontal) {
        const double wanted = handle == BoxHandle::left ? W - tx : W + tx;
        // The inner max keeps the upper limit from falling below the smallest width when the
        // offset is large. Example: a 160 x 90 box at offset 0 on an 800 x 450 canvas, left
        // handle, tx = -40, gives w = 200, h = 112.5 and the offset (300, -168.75).
        double w = std::min(std::max(box.minWidth, wanted), std::max(box.minWidth, Vw - std::abs(ox)));
        w = std::min(w, W * Vh / H);  // the height it brings stays within the canvas
        const double h = H * w / W;
        const double x = handle == BoxHandle::left ? (Vw - w) / 2 : -(Vw - w) / 2;
        const double y = -(Vh - h) / 2;
        return {dimension(BoxWrite::Field::width, w), dimension(BoxWrite::Field::height, h), offset({x, oy}),
                offset({x, y})};
    }
    const double wanted = handle == BoxHandle::top ? H - ty : H + ty;
    // Same limits as for the width. The cap on the next line comes last, so it can take the height
    // below the minimum for a very wide box.
    double h = std::min(std::max(box.minHeight, wanted), std::max(box.minHeight, Vh - std::abs(oy)));
    h = std::min(h, H * Vw / W);  // the width it brings stays within the canvas
    const double w = W * h / H;
    const double x = -(Vw - w) / 2;
    const double y = handle == BoxHandle::top ? (Vh - h) / 2 : -(Vh - h) / 2;
    return {dimension(BoxWrite::Field::height, h), dimension(BoxWrite::Field::width, w), offset({x, oy}),
            offset({x, y})};
}

}  // namespace velorin::ui
