// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads one window's own pixels through XComposite: the window is redirected
// (automatically, so it still shows on screen) and its off-screen pixmap is
// read, so parts covered by other windows still come out right. Without the
// Composite extension the visible part is read from the screen instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/screen/Geometry.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

class ImageGrabber;

class WindowGrabber {
public:
    WindowGrabber(XConnectionRef connection, uint32_t windowID);
    ~WindowGrabber();
    WindowGrabber(const WindowGrabber&) = delete;
    WindowGrabber& operator=(const WindowGrabber&) = delete;

    uint32_t windowID() const { return windowID_; }
    // Reads another window from now on: the last one is no longer
    // redirected; the shared-memory image stays for the next grab of the
    // same size, so a pass over many windows sets up no segment per window.
    void setWindow(uint32_t windowID);
    // The whole window; nothing when it is gone or not mapped.
    std::optional<ImageView> grab();
    // The part `area` (window coordinates, clipped to the window) of it;
    // nothing when that part is empty. Through XComposite the window's border
    // is read too: it lies at negative coordinates and beyond the window's
    // size. `grabbed`, when given, is told the part that was read.
    std::optional<ImageView> grab(const Rect& area, Rect* grabbed = nullptr);

    // The whole window band by band (see ImageGrabber): `begin` is told its
    // size first (false: no grab), then `sink` takes the bands. False when
    // the window is gone or not mapped, or when a band cannot be read.
    bool grabBands(const std::function<bool(int width, int height)>& begin, const BandSink& sink);
    // The whole window, the same way, into the BGRA buffer that `destination`
    // gives for its size (alpha 255). Nothing when `destination` gives no
    // buffer of that size or the grab fails; otherwise the buffer.
    using Destination = std::function<media::PixelBuffer*(int width, int height)>;
    media::PixelBuffer* grabInto(const Destination& destination);

private:
    // What a grab of `wanted` reads: the drawable (the window's pixmap, to
    // be freed after, or the window itself) and the part of it.
    struct Source {
        unsigned long drawable = 0;
        unsigned long pixmap = 0;
        void* visual = nullptr;
        int depth = 0;
        Rect area;     // in the drawable
        Rect grabbed;  // in the window
    };
    // Inside an ErrorTrap of the caller's.
    std::optional<Source> locate(const Rect& wanted);
    void release(const Source& source);
    void unredirect();

    XConnectionRef connection_;
    uint32_t windowID_;
    bool redirected_ = false;
    std::unique_ptr<ImageGrabber> grabber_;
};

}  // namespace velorin::screen
