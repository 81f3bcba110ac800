// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/Layouter.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace velorin {

// Settles the merge size from one set of elements, then overwrites their regions in place with
// output pixels. A vector should therefore pass through layout() once: a second pass would take
// regions already in output pixels for preview or normalized ones. The preview size is shared
// between threads under visioMutex_, while the merge size is used without a lock by the thread
// that lays out.
void Layouter::setVisioSize(double width, double height) {
    std::lock_guard lock(visioMutex_);
    visioWidth_ = width;
    visioHeight_ = height;
}

double Layouter::visioWidth() const {
    std::lock_guard lock(visioMutex_);
    return visioWidth_;
}

double Layouter::visioHeight() const {
    std::lock_guard lock(visioMutex_);
    return visioHeight_;
}

// Only the right and bottom are clipped: from 1280 to 1920 wide, x 1000 and width 400 become x
// 1500 and width 420, not 600. sw and sh must not be 0.
Rect Layouter::map(const Rect& rect, double sw, double sh, double tw, double th) {
    const double sx = tw / sw;
    const double sy = th / sh;
    Rect out;
    out.x = rect.minX() * sx;
    out.y = rect.minY() * sy;
    out.width = std::min(tw - out.x, rect.width * sx);
    out.height = std::min(th - out.y, rect.height * sy);
    return out;
}

// A 1080x1920 picture gives 1920x1080. Halving before rounding and doubling after keeps the
// computed height even, and the floor of 2 keeps it above 0.
std::pair<int, int> Layouter::cameraMergeSize(int width, int height) {
    if (height <= width) return {width, height};
    // A turned camera: the frame keeps the preview's shape, as wide as the
    // picture is high, and the picture stands in it (Placement).
    const int landscapeHeight = 2 * static_cast<int>(std::lround(height * normalizeHeight / normalizeWidth / 2));
    return {height, std::max(2, landscapeHeight)};
}

bool Layouter::measuresMergeSize(const SceneElement& element) {
    return element.buffer() && (element.type() == ElementType::background || !element.roi());
}

void Layouter::layout(std::vector<SceneElement>& elements) {
    if (elements.empty()) return;
    std::tie(mergeWidth_, mergeHeight_) =
        nextMergeSize(elements, [](const SceneElement& e) -> const SceneElement& { return e; }, {mergeWidth_, mergeHeight_});
    layoutAll(elements);
}

void Layouter::layoutAll(std::vector<SceneElement>& elements) {
    const double w = mergeWidth_;
    const double h = mergeHeight_;
    const Rect whole{0, 0, w, h};
    double vw = 0, vh = 0;
    {
        // Both lengths are read under one lock, so a resize cannot pair an old width with a new
        // height.
        std::lock_guard lock(visioMutex_);
        vw = visioWidth_;
        vh = visioHeight_;
    }
    for (auto& element : elements) {
        if (!element.buffer()) continue;
        const auto roi = element.roi();
        switch (element.type()) {
            case ElementType::background:
                element.setRoi(whole);
                break;
            case ElementType::camera:
                // Only the size is compared, not the origin: in a 788x458 preview, a region of
                // 787x457 counts as the whole.
                if (!roi || (std::fabs(roi->width - vw) < kWholePreviewTolerance &&
                             std::fabs(roi->height - vh) < kWholePreviewTolerance))
                    element.setRoi(whole);
                else
                    element.setRoi(map(*roi, vw, vh, w, h));
                break;
            default:
                element.setRoi(roi ? map(*roi, normalizeWidth, normalizeHeight, w, h) : whole);
                break;
        }
    }
}

}  // namespace velorin
