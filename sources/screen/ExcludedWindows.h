// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the windows of some applications (this one's) out of a display
// capture: every window their processes made, the menus, popovers and
// tooltips that bypass the window manager among them, and the window
// manager's frame (title bar and border) around each of their windows. Each
// frame, where such a window shows, the capture gets what lies beneath it
// instead: the other windows on the screen, frames included, each read from
// its own picture (through XComposite) in stacking order, and black where no
// window is. So a preview of the display never shows the preview itself, nor
// anything else of ours.
//
// The windows are listed once and again only after the window system
// reports a change of the screen's windows (made, destroyed, mapped,
// unmapped, moved, resized, restacked or reparented, or a new client list of
// the window manager): it selects those events on the root window of its
// connection and drains them at each frame, so an unchanged screen costs a
// frame no list and no allocation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/screen/Geometry.h"
#include "platform/screen/ShareableContent.h"
#include "platform/screen/StackedWindows.h"
#include "platform/screen/XConnection.h"

namespace velorin {

namespace screen {
class WindowGrabber;
}

class ExcludedWindows {
public:
    // The applications are told apart by their process ids.
    ExcludedWindows(screen::XConnectionRef connection, const std::vector<screen::ApplicationInfo>& applications);
    ~ExcludedWindows();

    // Whether a window of the applications shows inside `area` (root
    // coordinates); lists the windows first when they changed.
    bool findIn(const screen::Rect& area);
    // Paints over those windows in `pixels`, which hold `area` of the screen
    // as 4-byte B, G, R, X pixels. Uses the list of the last findIn().
    void paint(uint8_t* pixels, std::size_t bytesPerRow, const screen::Rect& area);

    // How often the windows were listed.
    std::size_t listings() const { return listings_; }

private:
    // Drains the connection's events; whether one changed the windows.
    bool windowsChanged();

    screen::XConnectionRef connection_;
    std::vector<int32_t> processIDs_;
    std::vector<screen::StackedWindow> windows_;  // bottom to top
    std::vector<screen::Rect> covered_;           // the excluded windows inside the area
    std::map<screen::XID, std::unique_ptr<screen::WindowGrabber>> grabbers_;
    const screen::XID clientsAtom_;  // the window manager's lists, on the root
    const screen::XID stackingAtom_;
    screen::Rect area_;  // the area covered_ was found in
    bool listed_ = false;
    std::size_t listings_ = 0;
};

}  // namespace velorin
