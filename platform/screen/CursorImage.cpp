// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/CursorImage.h"

#include <X11/extensions/Xfixes.h>

#include "platform/screen/PixelRows.h"

namespace velorin::screen {

// Keeps a copy of the pointer's image and blends it into frames. Each successful update()
// refreshes the position, but converts the pixels only when the serial or size has changed.
// drawInto() works from what the last update() left behind and draws nothing while there are no
// pixels.
bool CursorImage::update(XConnection& c) {
    if (!c.hasXFixes()) return false;
    XFixesCursorImage* image = XFixesGetCursorImage(c.display());
    if (!image) return false;
    pointerX_ = image->x;
    pointerY_ = image->y;
    // The pixels change only with the cursor's serial; skip the conversion otherwise.
    if (image->cursor_serial != serial_ || image->width != width_ || image->height != height_ ||
        pixels_.size() != static_cast<std::size_t>(image->width) * image->height) {
        width_ = image->width;
        height_ = image->height;
        hotspotX_ = image->xhot;
        hotspotY_ = image->yhot;
        serial_ = image->cursor_serial;
        pixels_.resize(static_cast<std::size_t>(width_) * height_);
        cursorPixelsToBGRA(image->pixels, pixels_.data(), pixels_.size());
    }
    XFree(image);
    return width_ > 0 && height_ > 0;
}

void CursorImage::drawInto(media::PixelBuffer& frame, int originX, int originY) const {
    if (pixels_.empty() || frame.format() != media::PixelFormat::BGRA) return;
    const Rect r = rect();
    // Screen to frame coordinates: a pointer at x 100 with hotspot 4, in a frame whose origin is
    // 50, puts the image's left edge at column 46.
    blendPremultiplied(pixels_.data(), width_, height_, frame.baseAddress(), frame.bytesPerRow(), frame.width(),
                       frame.height(), r.x - originX, r.y - originY);
}

}  // namespace velorin::screen
