// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A running output of a controller's layer that keeps the last composed frame.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/composition/Layer.h"
#include "engine/composition/MergeDelegate.h"
#include "home/FrameHelpers.h"

namespace velorin::testing {

struct ComposedFrames : MergeDelegate {
    explicit ComposedFrames(std::shared_ptr<Layer> layer) : layer(std::move(layer)) { this->layer->start(); }
    ~ComposedFrames() override { layer->stop(); }
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex);
        last = buffer;
    }
    // The centre pixel of the last frame as (b, g, r).
    std::optional<std::array<int, 3>> centre() {
        std::lock_guard lock(mutex);
        if (!last) return std::nullopt;
        const uint8_t* p = pixelAt(last, last->width() / 2, last->height() / 2);
        return std::array<int, 3>{p[0], p[1], p[2]};
    }
    // The pixel at (x, y) of the 1280 x 720 layout space in the last frame, as (b, g, r).
    std::optional<std::array<int, 3>> at(double x, double y) {
        std::lock_guard lock(mutex);
        if (!last) return std::nullopt;
        const int px = std::clamp(int(x * last->width() / 1280.0), 0, int(last->width()) - 1);
        const int py = std::clamp(int(y * last->height() / 720.0), 0, int(last->height()) - 1);
        const uint8_t* p = pixelAt(last, px, py);
        return std::array<int, 3>{p[0], p[1], p[2]};
    }
    // Whether that pixel is within `tolerance` of (b, g, r) in every channel.
    bool centreIs(int b, int g, int r, int tolerance = 16) {
        const auto c = centre();
        return c && std::abs((*c)[0] - b) < tolerance && std::abs((*c)[1] - g) < tolerance &&
               std::abs((*c)[2] - r) < tolerance;
    }
    // Whether every point of the area (x, y, width, height) of the layout
    // space, a few pixels inside its edges, is within 8 of 0xRRGGBB in the
    // last frame.
    bool showsOnly(double x, double y, double width, double height, uint32_t colour) {
        for (double py = y + 4; py < y + height - 4; py += 6)
            for (double px = x + 4; px < x + width - 4; px += 6) {
                const auto p = at(px, py);
                if (!p || std::abs((*p)[0] - int(colour & 0xFF)) > 8 ||
                    std::abs((*p)[1] - int((colour >> 8) & 0xFF)) > 8 || std::abs((*p)[2] - int(colour >> 16)) > 8)
                    return false;
            }
        return true;
    }
    std::shared_ptr<Layer> layer;
    std::mutex mutex;
    media::PixelBufferRef last;
};

}  // namespace velorin::testing
