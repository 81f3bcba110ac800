// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The real application as a person meets it, for the end-to-end tests and
// the start-up benchmarks: a private X server with openbox, a temporary HOME
// with its own XDG folders, adb replaced by a stand-in, and build/app/velorin
// started on it with its log written to a file. Windows are found with
// xdotool and xwininfo, clicked and typed at with xdotool, and read back with
// Xlib. Include it last (XvfbSession.h removes Xlib's macros at its end).

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "tests/sources/usb/FakeAdb.h"
#include "tests/support/TempHome.h"
#include "tests/support/XvfbSession.h"
#include "BuildPaths.h"

extern char** environ;

namespace velorin::testing {

using namespace std::chrono_literals;

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;  // the client area, in root coordinates
};

// A started application process whose stdout and stderr go to a log file.
class AppProcess {
public:
    AppProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& logFile)
        : log_(logFile) {
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        started_ = std::chrono::steady_clock::now();
    }
    ~AppProcess() {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point startedAt() const { return started_; }

    // The exit code once it ended within `timeout` (-1 when a signal ended it).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        if (exitCode_) return exitCode_;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return exitCode_;
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    bool running() { return pid_ > 0 && !waitForExit(0ms); }
    void signal(int number) { ::kill(pid_, number); }

    std::string log() const { return test::readFile(log_); }
    // Waits until the log holds `fragment`.
    bool waitForLog(const std::string& fragment, std::chrono::milliseconds timeout = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (log().find(fragment) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::chrono::steady_clock::time_point started_;
};

class AppSession {
public:
    static bool available() {
        return XvfbSession::available() && programExists("openbox") && programExists("xdotool") &&
               programExists("xwininfo");
    }

    // Starts the X server and openbox and makes the temporary folders; false
    // when the server or the window manager would not start.
    bool start() {
        if (!x_.start(1600, 1000) || !x_.startWindowManager()) return false;
        const std::string& root = home_.path();
        for (const char* folder : {".local/share", ".config", ".cache", "run"})
            std::filesystem::create_directories(root + "/" + folder);
        ::chmod((root + "/run").c_str(), 0700);
        setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/.cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        setenv("DISPLAY", x_.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("VELORIN_LAN_INTERFACE", "lo", 1);
        setenv("VELORIN_ADB", adb_.path.c_str(), 1);
        // No desktop environment: the desktop opener takes its generic way.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP", "BROWSER", "WAYLAND_DISPLAY"})
            unsetenv(name);
        return true;
    }

    const std::string& home() const { return home_.path(); }
    // The adb stand-in the application runs, with the commands it was given.
    const FakeAdb& adb() const { return adb_; }
    std::string dataFolder() const { return home_.path() + "/.local/share"; }
    std::string socketPath() const { return home_.path() + "/run/velorin/app.sock"; }
    XvfbSession& x() { return x_; }

    // Starts build/app/velorin with `arguments`; its log is `<home>/<logName>`.
    std::unique_ptr<AppProcess> launch(const std::vector<std::string>& arguments = {},
                                       const std::string& logName = "app.log") {
        return std::make_unique<AppProcess>(VELORIN_APP, arguments, home_.path() + "/" + logName);
    }

    // Runs a program to its end with the session's environment.
    static process::Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s) {
        return process::run(argv, process::Options(timeout));
    }

    // The visible windows whose title matches the regular expression `title`.
    static std::vector<unsigned long> windows(const std::string& title, bool* timedOut = nullptr) {
        const auto result = run({"xdotool", "search", "--onlyvisible", "--name", title});
        if (timedOut) *timedOut = result.timedOut;
        std::vector<unsigned long> ids;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ids.push_back(std::stoul(line));
        return ids;
    }
    // Waits until exactly `count` such windows are visible; answers the last ids seen.
    static std::vector<unsigned long> waitForWindows(const std::string& title, std::size_t count,
                                                     std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool stalled = false;
        auto ids = windows(title, &stalled);
        while (ids.size() != count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            ids = windows(title, &stalled);
        }
        // A search the stalled X server kept past its time saw nothing: the
        // windows are looked for once more before the answer.
        if (stalled) ids = windows(title);
        return ids;
    }

    // The client area of a window, from xwininfo.
    static WindowGeometry geometry(unsigned long id) {
        const auto result = run({"xwininfo", "-id", std::to_string(id)});
        WindowGeometry g;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            auto value = [&] { return std::stoi(line.substr(line.find(':') + 1)); };
            if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value();
            if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value();
            if (line.find("  Width:") != std::string::npos) g.width = value();
            if (line.find("  Height:") != std::string::npos) g.height = value();
        }
        return g;
    }

    // Moves the pointer to (x, y) of the screen, once it is there. A pointer
    // there already stays: xdotool's --sync would wait some 15 s for a motion
    // that never comes.
    static bool movePointer(int x, int y) {
        const std::string at = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
        if (run({"xdotool", "getmouselocation", "--shell"}).out.rfind(at, 0) == 0) return true;
        return run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}).succeeded();
    }
    static bool click(int x, int y) { return movePointer(x, y) && run({"xdotool", "click", "1"}).succeeded(); }
    static bool activate(unsigned long id) {
        return run({"xdotool", "windowactivate", "--sync", std::to_string(id)}).succeeded();
    }
    static bool key(const std::string& keys) { return run({"xdotool", "key", keys}).succeeded(); }
    static bool move(unsigned long id, int x, int y) {
        return run({"xdotool", "windowmove", "--sync", std::to_string(id), std::to_string(x), std::to_string(y)})
            .succeeded();
    }
    // Asks for a client area of width x height, as dragging the window's edge
    // does; true once the window has that size.
    static bool resize(unsigned long id, int width, int height) {
        run({"xdotool", "windowsize", std::to_string(id), std::to_string(width), std::to_string(height)});
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            const auto g = geometry(id);
            if (g.width == width && g.height == height) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    // Asks the window to close, as its title bar's close button does.
    void requestClose(unsigned long id) {
        ::Display* d = x_.display();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", 0);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", 0));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, id, 0, NoEventMask, &event);
        XSync(d, 0);
    }

    // What the X server shows of the window's client area; a null picture
    // when the window is gone (a popup or dialog may close meanwhile).
    QImage picture(unsigned long id) {
        ::Display* d = x_.display();
        XSync(d, 0);
        // Xlib's own handler would end the test on the window's absence.
        const auto previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes{};
        XImage* image = nullptr;
        if (XGetWindowAttributes(d, id, &attributes))
            image = XGetImage(d, id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        XSync(d, 0);
        XSetErrorHandler(previous);
        if (!image) return {};
        QImage out(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                out.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y) & 0xFFFFFF) | 0xFF000000u);
        XDestroyImage(image);
        return out;
    }
    // Saves the window's picture as build/screenshots/<name>.png; answers the file.
    std::string screenshot(unsigned long id, const std::string& name) {
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + name + ".png";
        return picture(id).save(QString::fromStdString(file), "PNG") ? file : std::string();
    }

    // Whether `pid` holds a UDP socket bound to `port` (IPv4 or IPv6).
    static bool bindsUdpPort(pid_t pid, uint16_t port) {
        std::vector<std::string> inodes;
        for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                const auto colon = local.rfind(':');
                if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                    inodes.push_back("socket:[" + inode + "]");
            }
        }
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code linkError;
            const auto target = std::filesystem::read_symlink(fd.path(), linkError).string();
            for (const auto& inode : inodes)
                if (target == inode) return true;
        }
        return false;
    }

private:
    test::TempHome home_;
    FakeAdb adb_;
    XvfbSession x_;
};

}  // namespace velorin::testing
