// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/ExcludedWindows.h"

#include <algorithm>
#include <cstring>

#include "platform/screen/WindowGrabber.h"
// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>

namespace velorin {

namespace {

// Removes chosen applications' windows from a captured picture by repainting the places they
// cover. For each frame call findIn() first, which collects the covered rectangles, then paint()
// with the same area, which blackens them and draws the other windows on top. The stacking list,
// the rectangles and the grabbers are kept between frames, and the list is read again when root
// window events report a change.
constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 0xFF};

// For example {0, 0, 100, 100} and {60, 80, 100, 100} give {60, 80, 40, 20}. Rectangles that
// merely touch give an empty result.
screen::Rect intersection(const screen::Rect& a, const screen::Rect& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    if (right <= x || bottom <= y) return {};
    return {x, y, right - x, bottom - y};
}

}  // namespace

ExcludedWindows::ExcludedWindows(screen::XConnectionRef connection,
                                 const std::vector<screen::ApplicationInfo>& applications)
    : connection_(std::move(connection)),
      clientsAtom_(connection_->atom("_NET_CLIENT_LIST")),
      stackingAtom_(connection_->atom("_NET_CLIENT_LIST_STACKING")) {
    for (const auto& app : applications) {
        // An application without a process id is skipped, as there is nothing to match its windows
        // by.
        if (app.processID) processIDs_.push_back(*app.processID);
    }
    // The screen's windows are the root's children; its property changes
    // carry the window manager's lists. Events are selected before the first
    // listing, so no change falls between.
    XSelectInput(connection_->display(), connection_->root(), SubstructureNotifyMask | PropertyChangeMask);
}

ExcludedWindows::~ExcludedWindows() = default;

bool ExcludedWindows::windowsChanged() {
    // No Xlib call is made on a lost connection; reporting no change keeps the last list in use.
    if (connection_->isLost()) return false;
    ::Display* d = connection_->display();
    bool changed = false;
    // Only this object selects events on its connection: every queued one is its own.
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        switch (event.type) {
        case PropertyNotify:
            if (event.xproperty.atom == stackingAtom_ || event.xproperty.atom == clientsAtom_) changed = true;
            break;
        case CreateNotify:
        case DestroyNotify:
        case MapNotify:
        case UnmapNotify:
        case ConfigureNotify:
        case ReparentNotify:
        case GravityNotify:
        case CirculateNotify: changed = true; break;
        default: break;
        }
    }
    return changed;
}

bool ExcludedWindows::findIn(const screen::Rect& area) {
    // windowsChanged() stands first so that it runs on the first call too. Events are drained
    // before the listing, so a change that arrives during it stays queued for the next frame.
    const bool changed = windowsChanged() || !listed_;
    // Nothing moved and the area is the same, so the rectangles found last time still hold.
    if (!changed && area == area_) return !covered_.empty();
    if (changed) {
        windows_ = screen::stackedWindows(*connection_, processIDs_);
        listed_ = true;
        ++listings_;
    }
    area_ = area;
    covered_.clear();
    for (const auto& window : windows_) {
        if (!window.isOwn) continue;
        const auto part = intersection(window.frame, area);
        if (!part.isEmpty()) covered_.push_back(part);
    }
    // Grabbers of windows that went away go too.
    std::erase_if(grabbers_, [&](const auto& entry) {
        return std::none_of(windows_.begin(), windows_.end(),
                            [&](const screen::StackedWindow& w) { return w.windowID == entry.first; });
    });
    return !covered_.empty();
}

void ExcludedWindows::paint(uint8_t* pixels, std::size_t bytesPerRow, const screen::Rect& area) {
    // Maps root coordinates to a pixel address. With an area at (100, 50), the point (103, 52)
    // lies two rows down and 12 bytes in.
    auto row = [&](int rootX, int rootY) {
        return pixels + static_cast<std::size_t>(rootY - area.y) * bytesPerRow +
               static_cast<std::size_t>(rootX - area.x) * 4;
    };
    for (const auto& hole : covered_) {
        for (int y = hole.y; y < hole.maxY(); ++y) {
            uint8_t* to = row(hole.x, y);
            // Black goes in first and remains wherever no other window is drawn over it.
            for (int x = 0; x < hole.width; ++x) std::memcpy(to + 4 * x, kOpaqueBlack, 4);
        }
        // Bottom to top, so the front-most window ends on top.
        for (const auto& window : windows_) {
            if (window.isOwn) continue;
            const auto part = intersection(window.frame, hole);
            if (part.isEmpty()) continue;
            // Created on first need and reused in later frames; findIn() discards it once the
            // window leaves the list.
            auto& grabber = grabbers_[window.windowID];
            if (!grabber) grabber = std::make_unique<screen::WindowGrabber>(connection_, window.windowID);
            // Window coordinates start inside the border.
            const int originX = window.frame.x + window.borderWidth, originY = window.frame.y + window.borderWidth;
            screen::Rect read;
            // A window at x 200 with a border of 2 has its origin at 202, so a part starting at
            // 200 is requested at -2. The position of the returned image is therefore taken from
            // read, not from the request.
            const auto image =
                grabber->grab(screen::Rect{part.x - originX, part.y - originY, part.width, part.height}, &read);
            if (!image) continue;
            const int left = originX + read.x, top = originY + read.y;
            // Clipped to the part, so an image larger than requested cannot write outside the
            // hole.
            const int rows = std::min(image->height, part.maxY() - top);
            const int columns = std::min(image->width, part.maxX() - left);
            if (rows <= 0 || columns <= 0) continue;
            const auto bytes = static_cast<std::size_t>(columns) * 4;
            for (int y = 0; y < rows; ++y) {
                uint8_t* to = row(left, top + y);
                std::memcpy(to, image->data + static_cast<std::size_t>(y) * image->bytesPerRow, bytes);
                // The fourth byte of a window's pixels need not be opaque, so it is forced to
                // match the black fill.
                for (std::size_t x = 3; x < bytes; x += 4) to[x] = 0xFF;
            }
        }
    }
}

}  // namespace velorin
