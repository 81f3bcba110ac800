// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to this layer (it includes Xlib). Reads pixels of a drawable (the root window, a window pixmap) into one
// shared-memory image that is reused from grab to grab (XShm), with a plain
// XGetImage fallback when the server has no MIT-SHM.

#include <optional>

// Ours first: Xlib's macros (Status) must not reach the media headers.
#include "platform/screen/Geometry.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace velorin::screen {

class ImageGrabber {
public:
    explicit ImageGrabber(XConnectionRef connection);
    ~ImageGrabber();
    ImageGrabber(const ImageGrabber&) = delete;
    ImageGrabber& operator=(const ImageGrabber&) = delete;

    // `area` of `drawable`, whose visual and depth are given; nothing when the
    // drawable is gone, the area is outside it or the pixels are not 32-bit BGRX.
    std::optional<ImageView> grab(Drawable drawable, Visual* visual, int depth, const Rect& area);
    // The root window's pixels inside `area`.
    std::optional<ImageView> grabRoot(const Rect& area);

private:
    bool prepare(Visual* visual, int depth, int width, int height);
    void release();

    XConnectionRef connection_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
    Visual* visual_ = nullptr;
    int depth_ = 0;
};

}  // namespace velorin::screen
