// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pointer's current cursor image and position (XFixes).

#include <cstdint>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/screen/Geometry.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

class CursorImage {
public:
    // Reads the current cursor; false when XFixes is missing or the server
    // gives no image. Reuses this object's pixel storage.
    bool update(XConnection& connection);

    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }
    int hotspotX() const { return hotspotX_; }
    int hotspotY() const { return hotspotY_; }
    // Where the image lies on the screen: its hotspot is on the pointer.
    Rect rect() const { return {pointerX_ - hotspotX_, pointerY_ - hotspotY_, width_, height_}; }
    // Premultiplied BGRA, rows of width() pixels.
    const std::vector<uint32_t>& pixels() const { return pixels_; }

    // Draws the cursor into `frame`, whose top-left pixel shows screen point
    // (originX, originY); clipped to the frame.
    void drawInto(media::PixelBuffer& frame, int originX, int originY) const;

private:
    int pointerX_ = 0, pointerY_ = 0;
    int hotspotX_ = 0, hotspotY_ = 0;
    int width_ = 0, height_ = 0;
    unsigned long serial_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace velorin::screen
