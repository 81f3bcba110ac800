// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/WindowGrabber.h"

#include <X11/extensions/Xcomposite.h>

#include <algorithm>

#include "platform/screen/ImageGrabber.h"

namespace velorin::screen {

// Reads a single X window's pixels, whole, clipped to a rectangle or in bands. A grab first goes
// through locate(), which checks that the window is viewable, clips the wanted part and, with
// Composite, redirects the window once and names its current pixmap. The ImageGrabber then reads
// that drawable, and release() frees the pixmap. The redirection outlasts the grab, so a series of
// grabs pays for it once; it is undone when another window is set or the object goes.
WindowGrabber::WindowGrabber(XConnectionRef connection, uint32_t windowID)
    : connection_(std::move(connection)), windowID_(windowID), grabber_(std::make_unique<ImageGrabber>(connection_)) {}

WindowGrabber::~WindowGrabber() { unredirect(); }

void WindowGrabber::unredirect() {
    if (!redirected_) return;
    redirected_ = false;
    ErrorTrap trap(connection_->display());  // the window may be gone already
    XCompositeUnredirectWindow(connection_->display(), windowID_, CompositeRedirectAutomatic);
}

void WindowGrabber::setWindow(uint32_t windowID) {
    if (windowID == windowID_) return;
    unredirect();
    windowID_ = windowID;
}

// 32768 a side is only an upper bound; locate() cuts it down to the window.
std::optional<ImageView> WindowGrabber::grab() { return grab(Rect{0, 0, 1 << 15, 1 << 15}); }

std::optional<WindowGrabber::Source> WindowGrabber::locate(const Rect& wanted) {
    ::Display* d = connection_->display();
    const ::Window window = windowID_;
    XWindowAttributes attributes{};
    {
        ErrorTrap trap(d);
        if (!XGetWindowAttributes(d, window, &attributes) || trap.failed()) return std::nullopt;
    }
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return std::nullopt;
    // The window's pixmap holds its border too, with the outer corner at (0, 0).
    const int border = connection_->hasComposite() ? attributes.border_width : 0;
    // With a border of 2, a 100x50 window and a wanted {-10, -10, 50, 50}, x and y become -2 and
    // the far sides stay at 40, which gives {-2, -2, 42, 42}.
    const int x = std::max(-border, wanted.x), y = std::max(-border, wanted.y);
    const Rect area{x, y, std::min(attributes.width + border, wanted.maxX()) - x,
                    std::min(attributes.height + border, wanted.maxY()) - y};
    if (area.isEmpty()) return std::nullopt;
    Source source{.drawable = window, .visual = attributes.visual, .depth = attributes.depth, .area = area, .grabbed = area};
    // Here the drawable is the window itself and pixmap stays 0, so release() has nothing to free.
    if (!connection_->hasComposite()) return source;
    ErrorTrap trap(d);
    if (!redirected_) {
        XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
        // failed() waits for the server, so the flag is set only once the redirection is known to
        // hold; unredirect() relies on that.
        redirected_ = !trap.failed();
        if (!redirected_) return std::nullopt;
    }
    // The pixmap is renewed by the server when the window is resized, so name
    // it afresh for every grab.
    const Pixmap pixmap = XCompositeNameWindowPixmap(d, window);
    // Xlib hands out the pixmap id before the server has answered, so the id means nothing until
    // this check.
    if (trap.failed()) return std::nullopt;
    source.drawable = source.pixmap = pixmap;
    // Moves from window to pixmap coordinates: the {-2, -2, 42, 42} above becomes {0, 0, 42, 42},
    // while `grabbed` keeps the window's.
    source.area = Rect{area.x + border, area.y + border, area.width, area.height};
    return source;
}

void WindowGrabber::release(const Source& source) {
    if (source.pixmap) XFreePixmap(connection_->display(), source.pixmap);
}

std::optional<ImageView> WindowGrabber::grab(const Rect& wanted, Rect* grabbed) {
    ErrorTrap trap(connection_->display());
    const auto source = locate(wanted);
    if (!source) return std::nullopt;
    if (grabbed) *grabbed = source->grabbed;
    auto image = grabber_->grab(source->drawable, static_cast<Visual*>(source->visual), source->depth, source->area);
    release(*source);
    return image;
}

bool WindowGrabber::grabBands(const std::function<bool(int width, int height)>& begin, const BandSink& sink) {
    ErrorTrap trap(connection_->display());
    const auto source = locate(Rect{0, 0, 1 << 15, 1 << 15});
    if (!source) return false;
    // When begin() refuses the size no band is read, but the pixmap named by locate() is still
    // released below.
    const bool read = begin(source->area.width, source->area.height) &&
                      grabber_->grabBands(source->drawable, static_cast<Visual*>(source->visual), source->depth,
                                          source->area, sink);
    release(*source);
    return read;
}

media::PixelBuffer* WindowGrabber::grabInto(const Destination& destination) {
    media::PixelBuffer* buffer = nullptr;
    const bool read = grabBands(
        [&](int width, int height) {
            buffer = destination(width, height);
            return buffer && buffer->format() == media::PixelFormat::BGRA && buffer->width() == width &&
                   buffer->height() == height;
        },
        [&](const ImageView& band, int firstRow) { return copyBandToBuffer(band, firstRow, *buffer); });
    return read ? buffer : nullptr;
}

}  // namespace velorin::screen
