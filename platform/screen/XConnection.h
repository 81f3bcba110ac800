// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One connection to the X server. A connection is used by one thread at a
// time (each capturer opens its own). X protocol errors never end the process:
// a process-wide handler records them for the thread that caused them, and
// ErrorTrap tells whether the calls inside its scope failed. Losing the server
// does not end it either: the connection is marked lost, and from then on
// every call on it fails at once (grabs give nothing, lists are empty).
//
// Opening a connection, setting up every extension it uses and closing it
// take one process-wide lock, so that no connection is set up or closed on
// one thread while another is on a second thread: the X libraries keep
// bookkeeping shared by every display of the process (libXau's authority
// file name; libXext's list of the displays that use the Generic Event
// Extension, made with the first display that sets up an extension and freed
// with the last one to close) and guard it with no lock of their own. No
// extension is set up later, on the connection's own thread.

#include <atomic>
#include <memory>
#include <string>

// Xlib's own types, declared here so that this header does not pull in Xlib
// (whose macros, such as Status, clash with other headers).
struct _XDisplay;

namespace velorin::screen {

using XDisplay = ::_XDisplay;
using XID = unsigned long;  // Window, Pixmap, Atom

class XConnection;
using XConnectionRef = std::shared_ptr<XConnection>;

class XConnection {
    // Only open() makes a connection (under the lock); make_shared needs the
    // constructor public.
    struct Opening {
        explicit Opening() = default;
    };

public:
    // Opens `name`, or $DISPLAY when empty; nothing (and `error` set) when no
    // X server answers.
    static XConnectionRef open(const std::string& name = {}, std::string* error = nullptr);
    ~XConnection();
    XConnection(XDisplay* display, Opening);
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    XDisplay* display() const { return display_; }
    XID root() const { return root_; }
    int screen() const { return screen_; }
    // Width and height of the whole root window.
    int rootWidth() const;
    int rootHeight() const;

    bool hasShm() const { return hasShm_; }
    bool hasComposite() const { return hasComposite_; }
    bool hasXFixes() const { return hasXFixes_; }
    bool hasRandR() const { return hasRandR_; }
    bool hasDamage() const { return hasDamage_; }
    // The type of Damage's DamageNotify event on this connection.
    int damageNotifyEvent() const { return damageEventBase_; }
    // X-Resource 1.2 or later (the clients' process ids).
    bool hasXRes() const { return hasXRes_; }
    // Whether the server went away (or the connection broke).
    bool isLost() const { return lost_.load(std::memory_order_acquire); }

    // An interned atom (cached by Xlib).
    XID atom(const char* name) const;

private:
    static void lostConnection(XDisplay* display, void* self);

    XDisplay* display_;
    std::atomic<bool> lost_{false};
    XID root_;
    int screen_;
    bool hasShm_ = false;
    bool hasComposite_ = false;
    bool hasXFixes_ = false;
    bool hasRandR_ = false;
    bool hasDamage_ = false;
    int damageEventBase_ = 0;
    bool hasXRes_ = false;
};

// Collects X errors caused by this thread while it lives.
class ErrorTrap {
public:
    explicit ErrorTrap(XDisplay* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server to process every request so far; true when one failed.
    bool failed();
    int errorCode() const;

private:
    XDisplay* display_;
    ErrorTrap* previous_;
};

}  // namespace velorin::screen
