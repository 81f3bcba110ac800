// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ShareableContent.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>

namespace velorin::screen {
namespace {

// Reads a property of 32-bit items (returned by Xlib as longs).
std::vector<unsigned long> cardinals(XConnection& c, ::Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads at most 65536 items and leaves the property in place. A missing property, another type
    // or another format all end as an empty list.
    if (XGetWindowProperty(c.display(), window, property, 0, 1 << 16, False, type, &actualType, &format, &count,
                           &remaining, &data) == Success &&
        data && format == 32) {
        // Each item takes a whole long, 8 bytes on 64-bit Linux, so stepping through the data as
        // uint32_t would read the wrong halves.
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

std::string utf8Property(XConnection& c, ::Window window, Atom property) {
    std::string text;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so at most 4096 bytes of text are read. Any property
    // type is accepted, as long as its items are bytes.
    if (XGetWindowProperty(c.display(), window, property, 0, 1024, False, AnyPropertyType, &actualType, &format,
                           &count, &remaining, &data) == Success &&
        data && format == 8) {
        text.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return text;
}

std::optional<ApplicationInfo> owningApplication(XConnection& c, ::Window window) {
    XClassHint hint{};
    // A window without WM_CLASS has no owning application here, even if it carries a process id.
    if (!XGetClassHint(c.display(), window, &hint)) return std::nullopt;
    ApplicationInfo app;
    // The class names the application ("Firefox"); the instance name is the fallback.
    if (hint.res_class && *hint.res_class) {
        app.applicationName = hint.res_class;
    } else if (hint.res_name) {
        app.applicationName = hint.res_name;
    }
    // Xlib allocates the two strings separately, and the name has been copied by now.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    const auto pid = cardinals(c, window, c.atom("_NET_WM_PID"), XA_CARDINAL);
    if (!pid.empty()) app.processID = static_cast<int32_t>(pid.front());
    return app;
}

bool isDesktopElement(XConnection& c, ::Window window) {
    const Atom desktop = c.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const Atom dock = c.atom("_NET_WM_WINDOW_TYPE_DOCK");
    // A window may list several types in order of preference; one match anywhere in the list is
    // enough.
    for (auto type : cardinals(c, window, c.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM)) {
        if (type == desktop || type == dock) return true;
    }
    return false;
}

std::optional<WindowInfo> describe(XConnection& c, ::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display(), window, &attributes)) return std::nullopt;
    WindowInfo info;
    info.windowID = static_cast<uint32_t>(window);
    int x = 0, y = 0;
    ::Window child = None;
    // The attributes give a position relative to the parent, which is often a window manager's
    // frame. Translating the window's own origin gives root coordinates: a client at (4, 24)
    // inside a borderless frame at (100, 50) lands at (104, 74).
    XTranslateCoordinates(c.display(), window, c.root(), 0, 0, &x, &y, &child);
    info.frame = {x, y, attributes.width, attributes.height};
    info.isOnScreen = attributes.map_state == IsViewable;
    info.isDesktopElement = isDesktopElement(c, window);
    info.title = utf8Property(c, window, c.atom("_NET_WM_NAME"));
    // The older WM_NAME serves clients that do not set the EWMH title.
    if (info.title.empty()) info.title = utf8Property(c, window, XA_WM_NAME);
    info.owningApplication = owningApplication(c, window);
    return info;
}

// The window manager's list when one runs (bottom to top), else the root's
// children that are real windows, also bottom to top.
std::vector<::Window> topLevelWindows(XConnection& c) {
    std::vector<::Window> windows;
    for (auto w : cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) windows.push_back(w);
    if (windows.empty()) {
        for (auto w : cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW)) windows.push_back(w);
    }
    // Either list wins over the tree walk below, since under a window manager the root's children
    // are usually frames rather than the client windows.
    if (!windows.empty()) return windows;
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(c.display(), c.root(), &root, &parent, &children, &count) && children) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // Input-only windows have no pixels to capture, and override-redirect ones are
            // typically menus and tooltips. Unmapped windows pass here; listWindows drops them if
            // onScreenOnly is set.
            if (XGetWindowAttributes(c.display(), children[i], &attributes) && attributes.c_class == InputOutput &&
                !attributes.override_redirect) {
                windows.push_back(children[i]);
            }
        }
    }
    if (children) XFree(children);
    return windows;
}

}  // namespace

std::vector<DisplayInfo> listDisplays(XConnection& c) {
    std::vector<DisplayInfo> displays;
    if (c.hasRandR()) {
        int count = 0;
        // True asks for active monitors only.
        XRRMonitorInfo* monitors = XRRGetMonitors(c.display(), c.root(), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            DisplayInfo d;
            d.frame = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
            if (char* name = monitors[i].name ? XGetAtomName(c.display(), monitors[i].name) : nullptr) {
                d.name = name;
                XFree(name);
            }
            if (monitors[i].primary) {
                // The primary monitor goes to the front so that the numbering below gives it id 0.
                displays.insert(displays.begin(), d);
            } else {
                displays.push_back(d);
            }
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    // Without RandR, or when it reports no monitor, the whole root window stands in as one
    // display, so the result is never empty.
    if (displays.empty()) {
        displays.push_back(DisplayInfo{0, "screen", Rect{0, 0, c.rootWidth(), c.rootHeight()}});
    }
    // Ids are assigned after the reordering: monitors A and B with B primary become B = 0 and A =
    // 1. They are positions in this list, so they can change when monitors do.
    for (std::size_t i = 0; i < displays.size(); ++i) displays[i].displayID = static_cast<uint32_t>(i);
    return displays;
}

std::vector<WindowInfo> listWindows(XConnection& c, const WindowListOptions& options) {
    ErrorTrap trap(c.display());  // a window may go away while it is read
    auto stack = topLevelWindows(c);
    std::vector<WindowInfo> windows;
    // The stack runs bottom to top, so walking it backwards yields the front window first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        auto info = describe(c, *it);
        // A window destroyed since the list was read is left out without ending the listing.
        if (!info) continue;
        if (options.onScreenOnly && !info->isOnScreen) continue;
        if (options.excludeDesktopElements && info->isDesktopElement) continue;
        windows.push_back(std::move(*info));
    }
    return windows;
}

std::optional<WindowInfo> describeWindow(XConnection& c, uint32_t windowID) {
    if (windowID == 0) return std::nullopt;
    ErrorTrap trap(c.display());
    auto info = describe(c, static_cast<::Window>(windowID));
    // The window can vanish after its attributes were read, so an error in any later request
    // discards the partly filled description.
    if (trap.failed()) return std::nullopt;
    return info;
}

ShareableContent ShareableContent::current(XConnection& c, const WindowListOptions& options) {
    ShareableContent content;
    content.displays = listDisplays(c);
    content.windows = listWindows(c, options);
    for (const auto& window : content.windows) {
        if (!window.owningApplication) continue;
        // Both name and process id must match, so two processes of one class give two entries.
        // Applications appear in the order of their frontmost listed window, and one whose windows
        // were all filtered out does not appear.
        if (std::find(content.applications.begin(), content.applications.end(), *window.owningApplication) ==
            content.applications.end()) {
            content.applications.push_back(*window.owningApplication);
        }
    }
    return content;
}

ApplicationInfo currentApplication() {
    ApplicationInfo app;
    app.processID = static_cast<int32_t>(getpid());
    return app;
}

}  // namespace velorin::screen
