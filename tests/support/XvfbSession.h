// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private X server for tests and benchmarks: Xvfb on a display number it
// picks itself (-displayfd), optionally with the openbox window manager, and
// plain Xlib windows of known colours. Header-only so tests and benchmarks
// of every folder can use it. Include it last: it removes Xlib's None, Bool,
// Status, True, False and Success macros at its end.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velorin::testing {

inline bool programExists(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Starts a program with stdin and stderr on /dev/null (stdout too, or on
// `stdoutFd`). The child gets SIGTERM when this process dies, so a crashed
// test leaves no X server behind.
inline pid_t spawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                          int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& x : extraEnv) {
            if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        }
        if (!replaced) envStore.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
        dup2(null, 2);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

inline void stopProgram(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// The first line a program writes to `fd`, without its end; nothing when it
// writes none within 10 s.
inline std::optional<std::string> firstLine(int fd) {
    std::string text;
    pollfd p{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && text.find('\n') == std::string::npos) {
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const auto n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
    }
    const auto end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;
    return text.substr(0, end);
}

class XvfbSession {
public:
    static bool available() { return programExists("Xvfb"); }

    // Starts Xvfb with one screen of width x height x 24, and `options` of its
    // own (such as "-extension" and a name, to leave one out).
    bool start(int width = 1280, int height = 720, const std::vector<std::string>& options = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // -displayfd writes the display number it chose to the given descriptor.
        std::vector<std::string> args{"Xvfb", "-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = spawnProgram(args, {}, fds[1]);
        close(fds[1]);
        const auto number = pid_ > 0 ? firstLine(fds[0]) : std::nullopt;
        close(fds[0]);
        if (!number || number->empty()) {
            stopProgram(pid_);
            return false;
        }
        name_ = ":" + *number;
        // Capturers use their own connections on other threads: Xlib must be
        // made thread-aware before the process's first connection.
        static const bool threads = XInitThreads() != 0;
        (void)threads;
        display_ = XOpenDisplay(name_.c_str());
        return display_ != nullptr;
    }

    // Uses the X server at `name` (the one the program already draws on)
    // without starting or ever stopping one.
    bool attach(const std::string& name) {
        static const bool threads = XInitThreads() != 0;
        (void)threads;
        name_ = name;
        display_ = XOpenDisplay(name_.c_str());
        return display_ != nullptr;
    }

    // Starts openbox on the display and waits until it manages windows.
    bool startWindowManager() {
        if (!programExists("openbox")) return false;
        wmPid_ = spawnProgram({"openbox", "--sm-disable"}, {"DISPLAY=" + name_});
        if (wmPid_ <= 0) return false;
        // openbox announces itself before it handles map requests, and drops
        // the ones that come too early: map a probe window until it gets framed
        // (on a busy machine its start alone can take seconds).
        const Window root = DefaultRootWindow(display_);
        const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
        bool managed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!managed && std::chrono::steady_clock::now() < deadline) {
            XMapWindow(display_, probe);
            XSync(display_, False);
            for (int j = 0; j < 10 && !managed; ++j) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Window parentRoot = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(display_, probe, &parentRoot, &parent, &children, &count)) {
                    managed = parent != root;
                    if (children) XFree(children);
                }
            }
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return managed && waitClientCount(0);
    }

    ~XvfbSession() { stop(); }

    // Ends the server (as when a session ends under a running capture).
    void stop() {
        for (auto& pid : foreignPids_) stopProgram(pid);
        foreignPids_.clear();
        foreignWindows_.clear();
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        stopProgram(wmPid_);
        stopProgram(pid_);
    }

    const std::string& name() const { return name_; }
    pid_t serverPid() const { return pid_; }
    ::Display* display() const { return display_; }

    struct WindowLook {
        int x = 0, y = 0, width = 100, height = 100;
        uint32_t colour = 0xFF0000;   // 0xRRGGBB background
        std::string applicationName;  // WM_CLASS class; empty: no WM_CLASS
        long processID = 0;           // _NET_WM_PID; 0: not set
        std::string windowType;       // e.g. "_NET_WM_WINDOW_TYPE_DOCK"

        WindowLook(int x, int y, int width, int height, uint32_t colour = 0xFF0000, std::string applicationName = {},
                   long processID = 0, std::string windowType = {})
            : x(x), y(y), width(width), height(height), colour(colour), applicationName(std::move(applicationName)),
              processID(processID), windowType(std::move(windowType)) {}
    };

    // A mapped top-level window filled with its colour.
    Window createWindow(const WindowLook& look) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = look.colour;
        attributes.event_mask = ExposureMask | StructureNotifyMask;
        const Window w = XCreateWindow(display_, DefaultRootWindow(display_), look.x, look.y,
                                       static_cast<unsigned>(look.width), static_cast<unsigned>(look.height), 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                       &attributes);
        // Keep the window manager from moving the window: ask for this position.
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = look.x;
        hints.y = look.y;
        XSetWMNormalHints(display_, w, &hints);
        if (!look.applicationName.empty()) {
            std::string instance = look.applicationName;
            XClassHint hint{instance.data(), const_cast<char*>(look.applicationName.c_str())};
            XSetClassHint(display_, w, &hint);
        }
        if (look.processID != 0) {
            const long pid = look.processID;
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (!look.windowType.empty()) {
            const Atom type = XInternAtom(display_, look.windowType.c_str(), False);
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        }
        XMapRaised(display_, w);
        waitMapped(w);
        return w;
    }

    // The same, made by another process: `program` (a build of the tests'
    // foreign-window helper) on this display, with its own X client and
    // process id; it lives until the session stops. 0 when it did not come up.
    // With `heldDrawing` the window has no background and the program draws
    // its colour itself: once before this returns, then after an exposure
    // only once releaseDrawing() lets it, and from then on at once.
    Window createForeignWindow(const std::string& program, const WindowLook& look, bool heldDrawing = false) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return 0;
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06X", look.colour & 0xFFFFFFu);
        std::vector<std::string> arguments{program,
                                           std::to_string(look.x),
                                           std::to_string(look.y),
                                           std::to_string(look.width),
                                           std::to_string(look.height),
                                           colour,
                                           look.applicationName};
        if (heldDrawing) arguments.push_back("held");
        const pid_t pid = spawnProgram(arguments, {"DISPLAY=" + name_}, fds[1]);
        close(fds[1]);
        if (pid > 0) foreignPids_.push_back(pid);
        const auto line = pid > 0 ? firstLine(fds[0]) : std::nullopt;
        close(fds[0]);
        if (!line || line->empty()) return 0;
        const Window w = std::stoul(*line);
        waitMapped(w);
        foreignWindows_.emplace_back(w, pid);
        return w;
    }
    // Lets the program of a window made with held drawing draw its exposures.
    void releaseDrawing(Window w) {
        for (const auto& [window, pid] : foreignWindows_)
            if (window == w) ::kill(pid, SIGUSR1);
    }
    // Ends the program of a window createForeignWindow made, as a person
    // quitting it would; its window goes with it.
    bool endForeignProgram(Window w) {
        for (auto& [window, pid] : foreignWindows_) {
            if (window != w) continue;
            for (auto& running : foreignPids_)
                if (running == pid) stopProgram(running);
            window = 0;
            return true;
        }
        return false;
    }

    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The outer rectangle (border included) of the root's child that holds
    // `w`: with a window manager, the frame with the title bar around it.
    Box outerFrame(Window w) {
        for (int depth = 0; depth < 8; ++depth) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return {};
            if (children) XFree(children);
            if (parent == root) break;
            w = parent;
        }
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, w, &a)) return {};
        return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    }

    void fill(Window w, int x, int y, int width, int height, uint32_t colour) {
        GC gc = XCreateGC(display_, w, 0, nullptr);
        XSetForeground(display_, gc, colour);
        XFillRectangle(display_, w, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFreeGC(display_, gc);
        XSync(display_, False);
    }

    // Waits until the window is viewable (the window manager may map it late).
    bool waitMapped(Window w) {
        for (int i = 0; i < 300; ++i) {
            XWindowAttributes a{};
            XSync(display_, False);
            if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until the window manager lists `count` clients.
    bool waitClientCount(std::size_t count) {
        const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        for (int i = 0; i < 300; ++i) {
            Atom type;
            int format;
            unsigned long n = 0, rest;
            unsigned char* data = nullptr;
            XSync(display_, False);
            XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 1024, False, XA_WINDOW, &type, &format,
                               &n, &rest, &data);
            if (data) XFree(data);
            if (n == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Gives `window` (the root when 0) a white square cursor of size x size
    // with its hotspot at (hotX, hotY).
    void setSquareCursor(Window window, int size, int hotX, int hotY) {
        const Window root = DefaultRootWindow(display_);
        Pixmap shape = XCreatePixmap(display_, root, static_cast<unsigned>(size), static_cast<unsigned>(size), 1);
        GC gc = XCreateGC(display_, shape, 0, nullptr);
        XSetForeground(display_, gc, 1);
        XFillRectangle(display_, shape, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size));
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        const Cursor cursor = XCreatePixmapCursor(display_, shape, shape, &white, &black, static_cast<unsigned>(hotX),
                                                  static_cast<unsigned>(hotY));
        XDefineCursor(display_, window ? window : root, cursor);
        XFreeGC(display_, gc);
        XFreePixmap(display_, shape);
        XSync(display_, False);
    }

    void movePointer(int x, int y) {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    pid_t wmPid_ = -1;
    std::vector<pid_t> foreignPids_;
    std::vector<std::pair<Window, pid_t>> foreignWindows_;
    ::Display* display_ = nullptr;
};

}  // namespace velorin::testing

// Xlib's macros clash with GoogleTest and our media types; the code above is
// done with them.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
