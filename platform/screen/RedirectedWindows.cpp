// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/RedirectedWindows.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <climits>

namespace velorin::screen {

// Tracks for each held window the region still undrawn in its pixmap. hold computes that region
// and starts damage reports, whole subtracts the reported drawing until nothing is left, and
// release or the destructor undoes everything through forget. In a held entry, damage and hidden
// are both set or both 0, and 0 means whole. A report comes only when damage turns from empty to
// non-empty, so after drawingReported returns true, whole has to be called to empty it, or further
// drawing goes unannounced.
RedirectedWindows::RedirectedWindows(XConnectionRef connection) : connection_(std::move(connection)) {}

RedirectedWindows::~RedirectedWindows() {
    for (Held& held : held_) forget(held);
}

RedirectedWindows::Held* RedirectedWindows::find(XID window) {
    const auto it = std::find_if(held_.begin(), held_.end(), [window](const Held& h) { return h.window == window; });
    return it == held_.end() ? nullptr : &*it;
}

bool RedirectedWindows::emptyRegion(unsigned long region) const {
    int count = 0;
    XRectangle* rectangles = XFixesFetchRegion(connection_->display(), region, &count);
    if (rectangles) XFree(rectangles);
    // A region without area comes back as zero rectangles. The fetch waits for the server's reply,
    // so each check costs a round trip.
    return count == 0;
}

bool RedirectedWindows::hold(XID window) {
    if (find(window)) return true;
    ::Display* d = connection_->display();
    ErrorTrap trap(d);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, window, &attributes) || trap.failed() || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height <= 0)
        return false;
    Held held{.window = window};
    // The entry is kept with nothing set but the window, so whole returns true at once and forget
    // has nothing to undo.
    if (!connection_->hasComposite()) {
        held_.push_back(held);
        return true;
    }
    if (connection_->hasDamage() && connection_->hasXFixes()) {
        // What shows of it now, in its own coordinates; the rest is hidden.
        const XserverRegion shown = XCompositeCreateRegionFromBorderClip(d, window);
        XRectangle inside{0, 0, static_cast<unsigned short>(std::min(attributes.width, USHRT_MAX)),
                          static_cast<unsigned short>(std::min(attributes.height, USHRT_MAX))};
        held.hidden = XFixesCreateRegion(d, &inside, 1);
        // An 800x600 window whose right 200 columns are covered keeps a hidden region of 200x600.
        XFixesSubtractRegion(d, held.hidden, held.hidden, shown);
        XFixesDestroyRegion(d, shown);
        if (trap.failed() || emptyRegion(held.hidden)) {
            XFixesDestroyRegion(d, held.hidden);
            held.hidden = 0;
        } else {
            // Made before the redirection, so that the server's own drawing
            // of the hidden parts (a window's background) is reported too.
            held.damage = XDamageCreate(d, window, XDamageReportNonEmpty);
        }
    }
    XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
    held.redirected = !trap.failed();
    if (!held.redirected) {
        // The entry is not in held_ yet, so the destructor would not free its damage object and
        // region.
        forget(held);
        return false;
    }
    held_.push_back(held);
    return true;
}

bool RedirectedWindows::whole(XID window) {
    Held* held = find(window);
    if (!held) return false;
    if (!held->hidden) return true;
    ::Display* d = connection_->display();
    ErrorTrap trap(d);
    // What was drawn since the last look comes off what is still hidden.
    const XserverRegion drawn = XFixesCreateRegion(d, nullptr, 0);
    // With no repair region given, the server moves all accumulated damage into drawn and empties
    // it, which also lets the next drawing raise a new report.
    XDamageSubtract(d, held->damage, 0, drawn);
    XFixesSubtractRegion(d, held->hidden, held->hidden, drawn);
    XFixesDestroyRegion(d, drawn);
    // A window gone meanwhile never becomes whole.
    if (trap.failed() || !emptyRegion(held->hidden)) return false;
    XDamageDestroy(d, held->damage);
    XFixesDestroyRegion(d, held->hidden);
    // Zeroing both marks the window whole for later calls and keeps forget from destroying them a
    // second time.
    held->damage = held->hidden = 0;
    return true;
}

bool RedirectedWindows::drawingReported() {
    if (connection_->isLost()) return false;
    ::Display* d = connection_->display();
    bool drawn = false;
    XEvent event;
    // Reports of damage objects released since go too.
    while (XCheckTypedEvent(d, connection_->damageNotifyEvent(), &event)) drawn = true;
    return drawn;
}

void RedirectedWindows::forget(Held& held) {
    ::Display* d = connection_->display();
    ErrorTrap trap(d);  // the window may be gone
    if (held.damage) XDamageDestroy(d, held.damage);
    if (held.hidden) XFixesDestroyRegion(d, held.hidden);
    if (held.redirected) XCompositeUnredirectWindow(d, held.window, CompositeRedirectAutomatic);
    held = Held{};
}

void RedirectedWindows::release(XID window) {
    Held* held = find(window);
    if (!held) return;
    forget(*held);
    // The pointer gives the index because held_ is contiguous and unchanged since find. Erasing
    // shifts later entries, so pointers from earlier find calls must not be kept.
    held_.erase(held_.begin() + (held - held_.data()));
}

}  // namespace velorin::screen
