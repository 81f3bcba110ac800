// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the windows of some applications (this one's) out of a display
// capture: each frame, where such a window shows, the capture gets what lies
// beneath it instead, the other top-level windows' own pictures (through
// XComposite) in stacking order, and black where no window is. So a preview
// of the display never shows the preview itself.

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

    // Reads the window list; whether a window of the applications shows
    // inside `area` (root coordinates).
    bool findIn(const screen::Rect& area);
    // Paints over those windows in `pixels`, which hold `area` of the screen
    // as 4-byte B, G, R, X pixels. Uses the list of the last findIn().
    void paint(uint8_t* pixels, std::size_t bytesPerRow, const screen::Rect& area);

private:
    bool excluded(const screen::WindowInfo& window) const;

    screen::XConnectionRef connection_;
    std::vector<screen::ApplicationInfo> applications_;
    std::vector<screen::WindowInfo> windows_;  // front to back
    std::vector<screen::Rect> covered_;        // the excluded windows inside the area
    std::map<uint32_t, std::unique_ptr<screen::WindowGrabber>> grabbers_;
};

}  // namespace velorin
