// SPDX-License-Identifier: GPL-3.0-or-later
// A window of another program, for the capture tests: on $DISPLAY, one
// top-level window filled with a colour, with the class name and process id a
// window manager reads. Prints the window's id once it is viewable and stays
// until it is ended.
//
// Arguments: x, y, width, height, colour (RRGGBB in hex), class name, and
// optionally "held": then the window has no background of the server's and
// the program draws the colour itself, as a busy application would: once
// before it prints its id, then after an exposure only once it has been told
// to (SIGUSR1), and from then on after each exposure at once.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
volatile std::sig_atomic_t released = 0;
void release(int) { released = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s x y width height RRGGBB [class]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3])), height = static_cast<unsigned>(std::atoi(argv[4]));
    const unsigned long colour = std::strtoul(argv[5], nullptr, 16);
    const bool held = argc > 7 && std::strcmp(argv[7], "held") == 0;
    struct sigaction onRelease {};
    onRelease.sa_handler = release;
    sigaction(SIGUSR1, &onRelease, nullptr);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.background_pixmap = 0;  // None
    attributes.event_mask = StructureNotifyMask | (held ? ExposureMask : 0);
    const unsigned long background = held ? CWBackPixmap : CWBackPixel;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, background | CWEventMask, &attributes);
    // Where it asks to be, so that the window manager keeps it there.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display, window, &hints);
    if (argc > 6) {
        std::string name = argv[6];
        XClassHint hint{name.data(), name.data()};
        XSetClassHint(display, window, &hint);
    }
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display, window);
    for (;;) {
        XWindowAttributes now{};
        XSync(display, False);
        if (XGetWindowAttributes(display, window, &now) && now.map_state == IsViewable) break;
        usleep(5000);
    }
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, colour);
    if (held) {
        XFillRectangle(display, window, gc, 0, 0, width, height);
        XSync(display, False);
    }
    std::printf("%lu\n", window);
    std::fflush(stdout);
    // Exposures come while held; each is drawn once the program is released.
    bool exposed = false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && event.xexpose.count == 0) exposed = true;
        }
        if (exposed && released) {
            exposed = false;
            XFillRectangle(display, window, gc, 0, 0, width, height);
            XFlush(display);
        }
        poll(&connection, 1, 10);
    }
}
