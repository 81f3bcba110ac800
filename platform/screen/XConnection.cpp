// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/XConnection.h"

#include <X11/Xlib.h>

#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <mutex>

#include "platform/log/Log.h"

namespace velorin::screen {
namespace {

thread_local ErrorTrap* currentTrap = nullptr;
thread_local int lastErrorCode = 0;

int handleXError(::Display* display, XErrorEvent* event) {
    if (currentTrap) {
        if (lastErrorCode == 0) lastErrorCode = event->error_code;
        return 0;
    }
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    log::debug(std::string("X error outside a capture call: ") + text);
    return 0;
}

int handleXIOError(::Display*) {
    // The server went away. Connections of ours carry an exit handler that
    // keeps the process running; any other connection ends it. Say why.
    log::error("Lost the connection to the X server.");
    return 0;
}

// Held while a connection is opened and set up, and while one is closed.
std::mutex& setupLock() {
    static std::mutex lock;
    return lock;
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(handleXError);
        XSetIOErrorHandler(handleXIOError);
    });
}

}  // namespace

XConnectionRef XConnection::open(const std::string& name, std::string* error) {
    installHandlers();
    std::lock_guard lock(setupLock());
    ::Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        if (error) *error = "Cannot open the X display " + (name.empty() ? std::string("$DISPLAY") : name) + ".";
        return nullptr;
    }
    return std::make_shared<XConnection>(display, Opening());
}

// Under setupLock(): the first query of each extension sets it up for the display.
XConnection::XConnection(::Display* display, Opening)
    : display_(display), root_(DefaultRootWindow(display)), screen_(DefaultScreen(display)) {
    // Xlib calls exit() after an I/O error unless the display has a handler
    // of its own that returns: a capture must stop, not end the application.
    XSetIOErrorExitHandler(display_, lostConnection, this);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    hasShm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) == True;
    int eventBase = 0, errorBase = 0;
    hasComposite_ = XCompositeQueryExtension(display_, &eventBase, &errorBase) == True;
    if (hasComposite_) {
        major = 0, minor = 2;
        hasComposite_ = XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    }
    hasXFixes_ = XFixesQueryExtension(display_, &eventBase, &errorBase) == True;
    if (hasXFixes_) {
        major = 4, minor = 0;
        XFixesQueryVersion(display_, &major, &minor);
    }
    hasDamage_ = XDamageQueryExtension(display_, &damageEventBase_, &errorBase) == True;
    if (hasDamage_) {
        major = 1, minor = 1;
        hasDamage_ = XDamageQueryVersion(display_, &major, &minor) && major >= 1;
    }
    hasRandR_ = XRRQueryExtension(display_, &eventBase, &errorBase) == True;
    if (hasRandR_) {
        hasRandR_ = XRRQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    }
    hasXRes_ = XResQueryExtension(display_, &eventBase, &errorBase) == True;
    if (hasXRes_) {
        major = 0, minor = 0;
        hasXRes_ = XResQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }
}

// Called by Xlib once, on the thread whose call found the server gone, with
// the display locked for that thread (XLockDisplay) as if it were about to
// exit. The display is marked dead: later calls fail without waiting, and
// closing it no longer talks to the server. Give the lock back, or the next
// thread to use or close the display would wait for it forever.
void XConnection::lostConnection(::Display* display, void* self) {
    static_cast<XConnection*>(self)->lost_.store(true, std::memory_order_release);
    XUnlockDisplay(display);
}

XConnection::~XConnection() {
    std::lock_guard lock(setupLock());
    XCloseDisplay(display_);
}

int XConnection::rootWidth() const { return DisplayWidth(display_, screen_); }
int XConnection::rootHeight() const { return DisplayHeight(display_, screen_); }

XID XConnection::atom(const char* name) const { return XInternAtom(display_, name, False); }

ErrorTrap::ErrorTrap(XDisplay* display) : display_(display), previous_(currentTrap) {
    if (!previous_) {
        XSync(display_, False);  // errors of earlier requests are not ours
        lastErrorCode = 0;
    }
    currentTrap = this;
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    currentTrap = previous_;
    if (!previous_) lastErrorCode = 0;
}

bool ErrorTrap::failed() {
    XSync(display_, False);
    return lastErrorCode != 0;
}

int ErrorTrap::errorCode() const { return lastErrorCode; }

}  // namespace velorin::screen
