// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Chooses the size of the composed frame (the merge size) and maps each
// element's region into it: background over the whole frame, the camera from
// preview coordinates, every other type from the normalized 1280x720 space.
// The camera's picture sets the size, a turned one (higher than wide) a
// frame of the preview's shape as wide as it is high; without a camera the
// widest picture that covers the frame does (a background, or an element
// without a region of its own), and with none the size stays.

#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/composition/Rect.h"
#include "engine/composition/SceneElement.h"

namespace velorin {

class Layouter {
public:
    static constexpr double normalizeWidth = 1280.0;
    static constexpr double normalizeHeight = 720.0;
    static constexpr int kMaxMergeWidth = 1920;
    static constexpr double kWholePreviewTolerance = 2.0;

    // Sets the merge size from the depth-sorted elements, then layoutAll().
    void layout(std::vector<SceneElement>& elements);
    // Rewrites the region of every element with a buffer, in output pixels.
    void layoutAll(std::vector<SceneElement>& elements);

    // The preview size in points; written by the controller when the preview resizes.
    void setVisioSize(double width, double height);
    double visioWidth() const;
    double visioHeight() const;
    int mergeWidth() const { return mergeWidth_; }
    int mergeHeight() const { return mergeHeight_; }

    // The merge size for a camera picture of width x height.
    static std::pair<int, int> cameraMergeSize(int width, int height);
    // Whether the element's picture may set the merge size without a camera.
    static bool measuresMergeSize(const SceneElement& element);
    // The merge size that the elements (in any order, each given by `get`
    // as a SceneElement) make of the one before: what layout() sets.
    template <typename Elements, typename Get>
    static std::pair<int, int> nextMergeSize(const Elements& elements, Get get, std::pair<int, int> previous);

    // Maps `rect` from a (sw x sh) space into a (tw x th) space, clipped at the
    // far edges of the target.
    static Rect map(const Rect& rect, double sw, double sh, double tw, double th);

private:
    mutable std::mutex visioMutex_;
    double visioWidth_ = 788.0;
    double visioHeight_ = 458.0;
    // Only the layer's tick touches these.
    int mergeWidth_ = 1280;
    int mergeHeight_ = 720;
};

template <typename Elements, typename Get>
std::pair<int, int> Layouter::nextMergeSize(const Elements& elements, Get get, std::pair<int, int> previous) {
    if (std::empty(elements)) return previous;
    // The first camera decides alone; without a picture it leaves the size.
    for (const auto& entry : elements) {
        const SceneElement& element = get(entry);
        if (element.type() != ElementType::camera) continue;
        if (const auto buffer = element.buffer()) return cameraMergeSize(buffer->width(), buffer->height());
        return previous;
    }
    // Else the widest picture that covers the frame, the first of equally wide ones.
    std::pair<int, int> size = previous;
    int widest = 0;
    for (const auto& entry : elements) {
        const SceneElement& element = get(entry);
        if (!measuresMergeSize(element)) continue;
        const auto buffer = element.buffer();
        if (buffer->width() > widest) {
            widest = buffer->width();
            size = {buffer->width(), buffer->height()};
        }
    }
    if (size.first > kMaxMergeWidth) size = {1920, 1080};
    return size;
}

}  // namespace velorin
