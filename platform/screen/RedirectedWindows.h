// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows held redirected to their off-screen pixmaps (XComposite, automatic,
// so they still show on the screen) for a while, and whether each pixmap is
// whole yet.
//
// A window's pixmap begins as a copy of what showed of it on the screen: the
// parts other windows covered, or that lay off the screen, stay empty (black)
// until the window is drawn there, by its program answering the exposure or
// by the server painting its background. Damage (XDamage) reports that
// drawing; a held window is whole once every part hidden when it was taken
// has been drawn. A window nothing hid is whole at once. Without Composite
// every held window counts as whole (grabs read the screen then); without
// Damage or XFixes, too, as nothing could tell.
//
// Several holds of one window by one client are allowed by the server, so a
// WindowGrabber of the same connection may redirect a held window again for
// its grab and let it go after, while the hold keeps the pixmap.

#include <vector>

#include "platform/screen/XConnection.h"

namespace velorin::screen {

class RedirectedWindows {
public:
    explicit RedirectedWindows(XConnectionRef connection);
    // Lets every held window go.
    ~RedirectedWindows();
    RedirectedWindows(const RedirectedWindows&) = delete;
    RedirectedWindows& operator=(const RedirectedWindows&) = delete;

    // Holds `window` (once); false when it is gone, not mapped, or cannot be
    // redirected.
    bool hold(XID window);
    // Whether the held `window`'s pixmap is whole now; false for a window not held.
    bool whole(XID window);
    // Whether something was drawn into a held window that is not whole yet
    // since the last call (without waiting).
    bool drawingReported();
    void release(XID window);

private:
    struct Held {
        XID window = 0;
        bool redirected = false;
        unsigned long damage = 0;  // while parts are still hidden
        unsigned long hidden = 0;  // the XFixes region of those parts
    };
    Held* find(XID window);
    bool emptyRegion(unsigned long region) const;
    void forget(Held& held);

    XConnectionRef connection_;
    std::vector<Held> held_;
};

}  // namespace velorin::screen
