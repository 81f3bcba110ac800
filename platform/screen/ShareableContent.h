// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What can be captured on the X display: the monitors (XRandR, else the whole
// root window), the top-level windows front to back (the window manager's
// EWMH client list, else the root window's mapped children when no window
// manager runs) and the applications that own them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen/Geometry.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

struct DisplayInfo {
    uint32_t displayID = 0;  // index of the monitor; 0 is the primary one
    std::string name;
    Rect frame;
    int width() const { return frame.width; }
    int height() const { return frame.height; }
};

// An application is known by its class name (WM_CLASS) and process id
// (_NET_WM_PID, when the client sets it).
struct ApplicationInfo {
    std::string applicationName;
    std::optional<int32_t> processID;
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

struct WindowInfo {
    uint32_t windowID = 0;
    std::string title;
    Rect frame;  // the client area in root coordinates
    bool isOnScreen = false;
    bool isDesktopElement = false;  // desktop background, docks and panels
    std::optional<ApplicationInfo> owningApplication;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct WindowListOptions {
    bool onScreenOnly = true;
    bool excludeDesktopElements = true;
};

class ShareableContent {
public:
    std::vector<DisplayInfo> displays;
    std::vector<WindowInfo> windows;  // front to back
    std::vector<ApplicationInfo> applications;

    static ShareableContent current(XConnection& connection, const WindowListOptions& options);
};

std::vector<DisplayInfo> listDisplays(XConnection& connection);
// Top-level windows, front to back.
std::vector<WindowInfo> listWindows(XConnection& connection, const WindowListOptions& options);
// One window by number; nothing when it does not exist (any more).
std::optional<WindowInfo> describeWindow(XConnection& connection, uint32_t windowID);

// The identity of this process, as the window list reports its windows.
ApplicationInfo currentApplication();

}  // namespace velorin::screen
