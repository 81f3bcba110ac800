// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera box: the rectangle of the preview (in points) that shows the
// camera picture, described by the preview size, the box size and the
// offset of the box's centre from the preview's centre.
#include "engine/composition/Rect.h"

namespace velorin {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct CameraBox {
    static constexpr double kCornerWidth = 160;
    static constexpr double kCornerHeight = 90;
    static constexpr double kCornerMargin = 16;

    Size visio{788, 458};
    Size box{788, 458};
    Size offset{};

    // The box in preview coordinates.
    Rect rect() const {
        return {(visio.width - box.width) * 0.5 + offset.width, (visio.height - box.height) * 0.5 + offset.height,
                box.width, box.height};
    }
    // The box over the whole preview, or the small box 16 points inside the
    // far corner.
    static CameraBox full(Size visio) { return {visio, visio, {}}; }
    static CameraBox corner(Size visio) {
        return {visio,
                {kCornerWidth, kCornerHeight},
                {(visio.width - kCornerWidth) * 0.5 - kCornerMargin, (visio.height - kCornerHeight) * 0.5 - kCornerMargin}};
    }
    // Offset and box scaled with a new preview size.
    CameraBox resized(Size to) const {
        return {to,
                {box.width * to.width / visio.width, box.height * to.height / visio.height},
                {offset.width * to.width / visio.width, offset.height * to.height / visio.height}};
    }
    // Whether an element's region must follow the box: the origin moved by
    // more than a point, or the size changed at all.
    static bool moved(const Rect& current, const Rect& target) {
        auto far = [](double a, double b) { return a - b > 1.0 || b - a > 1.0; };
        return far(target.x, current.x) || far(target.y, current.y) || target.width != current.width ||
               target.height != current.height;
    }
};

}  // namespace velorin
