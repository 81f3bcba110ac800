// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What covers the screen, bottom to top: the root window's mapped children.
// These are the window manager's frames (title bar and border, with the
// application's window inside), the windows it does not frame (menus,
// popovers and tooltips, which bypass it) and, with no window manager, every
// top-level window. Each one is marked when it belongs to some processes:
// made by one of their X clients, or the frame around a window of theirs.

#include <cstdint>
#include <vector>

#include "platform/screen/Geometry.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

struct StackedWindow {
    XID windowID = 0;
    Rect frame;           // the outer rectangle, border included, in root coordinates
    int borderWidth = 0;  // the window's own pixels start this far inside `frame`
    bool isOwn = false;   // the processes' window, or a frame around one of theirs
};

// Asks the server which clients the processes have open; when it cannot tell,
// a window is theirs by the process id it states (_NET_WM_PID).
std::vector<StackedWindow> stackedWindows(XConnection& connection, const std::vector<int32_t>& processIDs);

}  // namespace velorin::screen
