// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to this layer (it includes Xlib). Reads pixels of a drawable (the
// root window, a window pixmap), with a plain XGetImage fallback when the
// server has no MIT-SHM: either whole into one shared-memory image that is
// reused from grab to grab (XShm), or band by band into the caller's memory.
//
// A band is one request of at most kBandBytes, read before the next is sent:
// the server is never busy for long with one of them (while it is, every
// other client waits, and its core serves nobody else), and the one small
// segment the bands go through stays mapped on both sides, so no grab makes
// the server fault in fresh pages.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Ours first: Xlib's macros (Status) must not reach the media headers.
#include "platform/screen/Geometry.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/ShmSegment.h"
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

    static constexpr std::size_t kBandBytes = std::size_t(1) << 20;
    // `area` of `drawable`, band by band from the top, each band to `sink`
    // as it comes (32-bit BGRX); the same failures as grab(), and a sink that
    // says stop.
    bool grabBands(Drawable drawable, Visual* visual, int depth, const Rect& area, const BandSink& sink);
    // The root window's pixels inside `area`, the same way.
    bool grabRootBands(const Rect& area, const BandSink& sink);

private:
    bool onRoot(const Rect& area) const;
    bool prepare(Visual* visual, int depth, int width, int height);
    void release();
    // The band image for rows of `width` pixels, over bandSegment_.
    bool prepareBands(Visual* visual, int depth, int width);
    void releaseBands();
    bool grabBandsWithoutShm(Drawable drawable, Visual* visual, const Rect& area, const BandSink& sink);

    XConnectionRef connection_;
    XImage* image_ = nullptr;
    std::unique_ptr<ShmSegment> segment_;  // under image_ when it is a shared one
    Visual* visual_ = nullptr;
    int depth_ = 0;
    XImage* bandImage_ = nullptr;
    int bandRows_ = 0;  // of bandImage_
    std::unique_ptr<ShmSegment> bandSegment_;  // kBandBytes, made at the first banded grab
    Visual* bandVisual_ = nullptr;
    int bandDepth_ = 0;
};

}  // namespace velorin::screen
