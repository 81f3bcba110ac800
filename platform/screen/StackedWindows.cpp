// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/StackedWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include "platform/screen/ProcessClients.h"

namespace velorin::screen {
namespace {

// Window lists and process ids: properties of 32-bit items (longs in Xlib).
std::vector<unsigned long> longs(::Display* d, ::Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, property, 0, 1 << 16, False, type, &actualType, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
}

// The root's child that holds `window` (the window itself when it is one);
// 0 when it is gone. Window managers nest a client a level or two deep.
::Window topLevelOf(::Display* d, ::Window root, ::Window window) {
    for (int depth = 0; depth < 8 && window != 0; ++depth) {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, window, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

// Whether `window` holds one of `isOwn`'s windows within two levels: a
// window manager's frame (some put the client straight into the frame, some
// into a wrapper inside it).
template <typename IsOwn>
bool holdsOwn(::Display* d, ::Window window, const IsOwn& isOwn, int levels = 2) {
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, window, &rootReturn, &parent, &children, &count)) return false;
    bool holds = false;
    for (unsigned int i = 0; i < count && !holds; ++i) holds = isOwn(children[i]);
    for (unsigned int i = 0; i < count && !holds && levels > 1; ++i) holds = holdsOwn(d, children[i], isOwn, levels - 1);
    if (children) XFree(children);
    return holds;
}

}  // namespace

std::vector<StackedWindow> stackedWindows(XConnection& c, const std::vector<int32_t>& processIDs) {
    std::vector<StackedWindow> stack;
    if (c.isLost()) return stack;
    ::Display* d = c.display();
    const ::Window root = c.root();
    ErrorTrap trap(d);  // windows come and go while they are read
    const auto clients = ProcessClients::query(c, processIDs);
    const Atom pidAtom = c.atom("_NET_WM_PID");
    const auto isOwn = [&](::Window window) {
        if (!clients.empty()) return clients.made(window);
        const auto pid = longs(d, window, pidAtom, XA_CARDINAL);
        return !pid.empty() &&
               std::find(processIDs.begin(), processIDs.end(), static_cast<int32_t>(pid.front())) != processIDs.end();
    };
    // The frames that hold the processes' managed windows, found from the
    // window manager's list; without one, the windows are searched for in
    // every top-level window below.
    std::vector<::Window> ownFrames;
    const auto clientList = longs(d, root, c.atom("_NET_CLIENT_LIST"), XA_WINDOW);
    for (auto client : clientList) {
        if (!isOwn(client)) continue;
        if (const ::Window top = topLevelOf(d, root, client)) ownFrames.push_back(top);
    }
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return stack;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) continue;
        StackedWindow window;
        window.windowID = children[i];
        window.borderWidth = attributes.border_width;
        window.frame = {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                        attributes.height + 2 * attributes.border_width};
        window.isOwn = std::find(ownFrames.begin(), ownFrames.end(), children[i]) != ownFrames.end() ||
                       isOwn(children[i]) || (clientList.empty() && holdsOwn(d, children[i], isOwn));
        stack.push_back(window);
    }
    if (children) XFree(children);
    return stack;
}

}  // namespace velorin::screen
