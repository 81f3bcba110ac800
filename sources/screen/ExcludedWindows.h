// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the windows of some applications (this one's) out of a display
// capture: each frame, where such a window shows, the capture gets what lies
// beneath it instead, the other top-level windows' own pictures (through
// XComposite) in stacking order, and black where no window is. So a preview
// of the display never shows the preview itself.
//
// The window list is read once and again only after the window system
// reports a change of the top-level windows (mapped, unmapped, moved,
// resized, restacked, made or destroyed, or a new stacking list of the
// window manager): it selects those events on the root window of its
// connection and drains them at each frame, so an unchanged screen costs a
// frame no list and no allocation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/screen/Geometry.h"
#include "platform/screen/ShareableContent.h"
#include "platform/screen/XConnection.h"

namespace velorin {

namespace screen {
class WindowGrabber;
}

class ExcludedWindows {
public:
    ExcludedWindows(screen::XConnectionRef connection, std::vector<screen::ApplicationInfo> applications);
    ~ExcludedWindows();

    // Whether a window of the applications shows inside `area` (root
    // coordinates); reads the window list first when it changed.
    bool findIn(const screen::Rect& area);
    // Paints over those windows in `pixels`, which hold `area` of the screen
    // as 4-byte B, G, R, X pixels. Uses the list of the last findIn().
    void paint(uint8_t* pixels, std::size_t bytesPerRow, const screen::Rect& area);

    // How often the window list was read.
    std::size_t listings() const { return listings_; }

private:
    bool excluded(const screen::WindowInfo& window) const;
    // Drains the connection's events; whether one changed the window list.
    bool windowsChanged();

    screen::XConnectionRef connection_;
    std::vector<screen::ApplicationInfo> applications_;
    std::vector<screen::WindowInfo> windows_;  // front to back
    std::vector<screen::Rect> covered_;        // the excluded windows inside the area
    std::map<uint32_t, std::unique_ptr<screen::WindowGrabber>> grabbers_;
    const screen::XID stackingAtom_;  // the window manager's lists, on the root
    const screen::XID clientsAtom_;
    screen::Rect area_;  // the area covered_ was found in
    bool listed_ = false;
    std::size_t listings_ = 0;
};

}  // namespace velorin
