// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the end-to-end tests of the running application share: window titles
// from the string table, the main window's top bar found in its picture, the
// camera extension the application started, and a fixture that starts the
// application on its private X server and clicks into its windows.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/app/AppSession.h"
#include "tests/support/ChildProcesses.h"
#include "BuildPaths.h"

namespace velorin::testing {

inline constexpr uint16_t kDiscoveryPort = 6100;

// The window title of a route, as the string table says it.
inline std::string title(const std::string& key) {
    const auto json =
        nlohmann::json::parse(test::readFile(std::string(VELORIN_SOURCE_DIR) + "/resources/strings/en.json"));
    return json.value(key, key);
}
inline std::string exactly(const std::string& text) { return "^" + text + "$"; }
inline const std::string kMain = "^Velorin$";

// Keeps a picture under build/screenshots/<name>.png.
inline void keepPicture(const QImage& picture, const std::string& name) {
    const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/" + name + ".png"), "PNG")) << name;
}

inline bool near(QRgb pixel, QRgb colour, int tolerance = 24) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// The centre of the pixels near `colour` inside `region` of a picture (the
// whole picture when `region` is empty); (-1, -1) when fewer than `least`.
inline QPoint centreOf(const QImage& picture, QRgb colour, int tolerance = 6, QRect region = {}, int least = 20) {
    region = region.isEmpty() ? picture.rect() : region.intersected(picture.rect());
    long sx = 0, sy = 0, n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (near(picture.pixel(x, y), colour, tolerance)) sx += x, sy += y, ++n;
    return n < least ? QPoint(-1, -1) : QPoint(int(sx / n), int(sy / n));
}

// How many pixels near `colour` lie inside `region` of a picture.
inline int pixelsNear(const QImage& picture, QRgb colour, int tolerance, const QRect& region) {
    int count = 0;
    const QRect inside = region.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += near(picture.pixel(x, y), colour, tolerance);
    return count;
}

// The top left corner of the first picture of `colour`: the topmost row
// that holds it, its leftmost pixel there; (-1, -1) when none.
inline QPoint firstPixelNear(const QImage& picture, QRgb colour, int tolerance) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), colour, tolerance)) return {x, y};
    return {-1, -1};
}

// The palette's brand colour (qd_brand), and the ground of the panels and
// the toolbar (qd_black_1).
inline const QRgb kBrand = qRgb(0x15, 0xAF, 0xEB);
inline const QRgb kGround = qRgb(0x1E, 0x1F, 0x24);

// Where the stop-recording letter picker sits in the settings window (the
// shortcut page's second row).
inline const QPoint kStopRecordPicker(371, 100);

// The background panel's add button: its gradient's left end and, 180
// pixels on, its right part; and the background of its menu (qd_black_2).
inline const QRgb kAddLeft = qRgb(0x00, 0xB6, 0xFB), kAddRight = qRgb(0x68, 0x16, 0x6C);
inline const QRgb kMenuBackground = qRgb(0x2A, 0x2C, 0x33);
// The add menu's entries, top to bottom.
enum AddEntry { localMedia, onlineBackground, youtube, onlineVideo, appScreen, webPage, addEntries };

// The Effects grid's Blur cell in a picture of the main window: one column
// left of and one row below the Chroma key cell, whose green face is found
// in the picture; (-1, -1) when the grid is not shown.
inline QPoint blurCell(const QImage& picture) {
    const QPoint chroma = centreOf(picture, qRgb(35, 135, 79), 8, QRect(0, 0, 300, 300), 200);
    return chroma.x() < 0 ? chroma : chroma + QPoint(-108, 60);
}

// The centre of the add button in a picture of the main window; (-1, -1)
// when it is not drawn.
inline QPoint addButtonCentre(const QImage& picture) {
    for (int y = picture.height() - 1; y >= 0; --y)
        for (int x = 0; x + 200 < picture.width(); ++x)
            if (near(picture.pixel(x, y), kAddLeft, 10) && near(picture.pixel(x + 180, y), kAddRight, 24)) {
                int top = y;
                while (top > 0 && near(picture.pixel(x, top - 1), kAddLeft, 10)) --top;
                return QPoint(x + 101, (top + y) / 2);
            }
    return QPoint(-1, -1);
}

// The rows of a menu picture that hold an entry's icon or text, as runs
// [first, last].
inline std::vector<std::pair<int, int>> entryRows(const QImage& menu) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < menu.height(); ++y) {
        bool drawn = false;
        for (int x = 0; x < menu.width() && !drawn; ++x) drawn = !near(menu.pixel(x, y), kMenuBackground, 40);
        if (!drawn) continue;
        if (!runs.empty() && runs.back().second >= y - 2)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

// Where the top bar is in a picture of the main window: the divider row and
// the centre of the menu icon.
struct TopBar {
    int dividerY = -1;
    int iconX = -1, iconY = -1;
};
inline TopBar findTopBar(const QImage& picture) {
    TopBar bar;
    const QRgb divider = qRgb(0x38, 0x3B, 0x44);
    for (int y = 0; y < std::min(160, picture.height()); ++y) {
        if (near(picture.pixel(5, y), divider, 6) && near(picture.pixel(picture.width() / 2, y), divider, 6) &&
            near(picture.pixel(picture.width() - 5, y), divider, 6)) {
            bar.dividerY = y;
            break;
        }
    }
    if (bar.dividerY < 28) return {};
    long sx = 0, sy = 0, n = 0;
    for (int y = bar.dividerY - 28; y < bar.dividerY; ++y)
        for (int x = picture.width() - 48; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), kBrand, 40)) sx += x, sy += y, ++n;
    if (n < 10) return {};
    bar.iconX = int(sx / n);
    bar.iconY = int(sy / n);
    return bar;
}

// The home view's places in the main window's client area, from the top
// bar's divider: the navigation column (68 wide, its 44-point entries 8
// apart and 16 below the top bar), the tool panel's column beside it, the
// first picture of the background panel, and the toolbar's buttons over the
// preview (the middle of their strip; the snapshot and microphone buttons'
// centres counted from the window's right edge).
inline constexpr int kNavigationX = 34;
inline constexpr int kToolColumnLeft = 68, kToolColumnRight = 276;
inline constexpr int kSnapshotFromRight = 118, kMicrophoneFromRight = 158;
inline int navigationY(const TopBar& bar, int entry) { return bar.dividerY + 1 + 16 + 22 + 52 * entry; }
inline QPoint firstBackgroundPicture(const TopBar& bar) { return {117, bar.dividerY + 1 + 216}; }
inline int toolbarY(const TopBar& bar) { return bar.dividerY + 1 + 26; }

// The scenes strip: the bottom 120 points, right of the tool panel.
inline QRect scenesStrip(const QImage& main) {
    return QRect(kToolColumnRight, main.height() - 120, main.width() - kToolColumnRight, 120);
}
// The add tile: its 110 x 62 qd_black_2 box in the scenes strip; (-1, -1)
// when it is not in view.
inline QPoint addSceneTile(const QImage& main) {
    return centreOf(main, kMenuBackground, 2, scenesStrip(main), 110 * 62 / 2);
}

// The output popover's switches, top to bottom (the camera plug-in's, the
// camera extension's): their centres and whether each is on, or on its way
// (busy: the track between the off and the on colour).
struct OutputSwitchLook {
    QPoint centre;
    bool on = false;
    bool busy = false;
};
inline std::vector<OutputSwitchLook> outputSwitches(const QImage& panel) {
    const QRgb on = qRgb(0x2E, 0xC4, 0x6B), off = qRgb(0x5C, 0x5F, 0x68), busy = qRgb(0x45, 0x91, 0x69);
    std::vector<OutputSwitchLook> found;
    int top = -1;
    int lit = 0, dark = 0, between = 0;
    for (int y = 0; y <= panel.height(); ++y) {
        int onPixels = 0, offPixels = 0, busyPixels = 0;
        for (int x = std::max(0, panel.width() - 80); y < panel.height() && x < panel.width(); ++x) {
            onPixels += near(panel.pixel(x, y), on, 10);
            offPixels += near(panel.pixel(x, y), off, 6);
            busyPixels += near(panel.pixel(x, y), busy, 10);
        }
        const bool drawn = onPixels + offPixels + busyPixels >= 6;
        if (drawn && top < 0) top = y, lit = dark = between = 0;
        if (drawn) lit += onPixels, dark += offPixels, between += busyPixels;
        if (!drawn && top >= 0) {
            if (y - top >= 8) {
                OutputSwitchLook look;
                look.busy = between > lit && between > dark;
                look.on = !look.busy && lit > dark;
                const QRgb colour = look.busy ? busy : look.on ? on : off;
                look.centre = centreOf(panel, colour, look.on || look.busy ? 10 : 6,
                                       QRect(panel.width() - 80, top, 80, y - top), 10);
                found.push_back(look);
            }
            top = -1;
        }
    }
    return found;
}

// The centre of the toolbar's record button in a picture of the main window:
// the second group of drawn pixels from the right on the toolbar's middle
// row; (-1, -1) when there is none.
inline QPoint recordButtonCentre(const QImage& p, const TopBar& bar) {
    const int y = toolbarY(bar);
    std::vector<std::pair<int, int>> groups;
    for (int x = p.width() - 1; x >= p.width() / 2; --x) {
        const QRgb c = p.pixel(x, y);
        if (qRed(c) + qGreen(c) + qBlue(c) < 3 * 0x50) continue;
        if (!groups.empty() && groups.back().first - x <= 8) groups.back().first = x;
        else groups.emplace_back(x, x);
    }
    if (groups.size() < 2) return {-1, -1};
    return {(groups[1].first + groups[1].second) / 2, y};
}
// The running time's red text in the toolbar while recording; (-1, -1) otherwise.
inline QPoint recordingTimeCentre(const QImage& p, const TopBar& bar) {
    return centreOf(p, qRgb(0xFF, 0x45, 0x3A), 40, QRect(p.width() / 2, bar.dividerY, p.width() / 2, 52), 10);
}

// The pid the log names for the camera extension the application started.
inline pid_t extensionPid(const AppProcess& app) {
    const std::string marker = "started system extension VelorinXExtension (pid ";
    const std::string log = app.log();
    const auto at = log.find(marker);
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(log.substr(at + marker.size())));
}

// Waits until the application binds the discovery port; false when it has
// not within `timeout`.
inline bool waitForDiscovery(const AppProcess& app, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!AppSession::bindsUdpPort(app.pid(), kDiscoveryPort)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

inline bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

inline bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (alive(pid)) {
        // Reaped by whoever is its parent now; a zombie still answers kill(0).
        const std::string text = test::procFile("/proc/" + std::to_string(pid) + "/stat");
        if (text.find(") Z ") != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AppSession::available()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xwininfo is missing";
        ASSERT_TRUE(session.start());
    }
    void TearDown() override {
        for (pid_t pid : extensions)
            if (alive(pid)) {
                ::kill(pid, SIGTERM);
                waitGone(pid, 5s);
            }
        endWhatTheTestStarted();
    }
    // Every process still running that the test's applications started (the
    // camera extension outlives the application on purpose, a web page's
    // program, an adb server), found by the test's HOME in its environment;
    // the test's own children (the X server, the window manager, an
    // application still running) are their owners' to end. SIGTERM, then
    // SIGKILL to what is left after 5 s.
    void endWhatTheTestStarted() {
        std::vector<pid_t> left;
        const auto all = test::runningProcesses();
        for (pid_t pid : test::processesWithEnvironment("HOME=" + session.home())) {
            const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
            if (it != all.end() && it->parent != ::getpid()) left.push_back(pid);
        }
        for (pid_t pid : left) ::kill(pid, SIGTERM);
        for (pid_t pid : left)
            if (!waitGone(pid, 5s)) ::kill(pid, SIGKILL);
        for (pid_t pid : left) waitGone(pid, 2s);
    }

    // The visible main windows: those of its title at least 1000 wide (the
    // application's notice boxes, such as the one about a missing camera
    // module, share its title).
    static std::vector<unsigned long> mainWindows() {
        std::vector<unsigned long> mains;
        for (unsigned long id : AppSession::windows(kMain))
            if (AppSession::geometry(id).width >= 1000) mains.push_back(id);
        return mains;
    }
    // The main window's current X window: Qt makes it anew when the window
    // first holds a web view. 0 when there is not exactly one.
    static unsigned long currentMainWindow() {
        const auto mains = mainWindows();
        return mains.size() == 1 ? mains.front() : 0;
    }

    // How long an application start may take to show its main window: on a
    // busy machine loading its libraries alone takes seconds.
    static constexpr std::chrono::seconds kStartWait{60};

    // Starts the application and waits for its main window.
    unsigned long startApp(std::unique_ptr<AppProcess>& app, const std::string& logName = "app.log") {
        app = session.launch({}, logName);
        std::vector<unsigned long> mains;
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while ((mains = mainWindows()).size() != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(mains.size(), 1u) << app->log();
        return mains.size() == 1 ? mains.front() : 0;
    }

    // Waits for the application's line that it started the camera extension;
    // the extension's pid, kept for the tear-down (0 when no such line came).
    pid_t startedExtension(const AppProcess& app) {
        if (!app.waitForLog("started system extension VelorinXExtension")) return 0;
        const pid_t pid = extensionPid(app);
        extensions.push_back(pid);
        return pid;
    }

    // Starts the application with its main window in the screen's corner and
    // finds the main window's top bar.
    void startInTheCorner(std::unique_ptr<AppProcess>& app, unsigned long& main, TopBar& bar) {
        main = startApp(app);
        ASSERT_NE(main, 0u);
        ASSERT_NO_FATAL_FAILURE(intoTheCorner(main, bar));
    }
    // The same for an application started otherwise (in a namespace of its
    // own, say): waits for its main window.
    void mainInTheCorner(const AppProcess& app, unsigned long& main, TopBar& bar) {
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while (mainWindows().size() != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(mainWindows().size(), 1u) << app.log();
        main = mainWindows().front();
        ASSERT_NO_FATAL_FAILURE(intoTheCorner(main, bar));
    }
    void intoTheCorner(unsigned long main, TopBar& bar) {
        ASSERT_TRUE(AppSession::move(main, 0, 0));
        bar = topBar(main);
        ASSERT_GE(bar.iconX, 0) << "no top bar with the menu icon found";
    }

    // The top bar of the main window once it is painted.
    TopBar topBar(unsigned long id) {
        TopBar bar;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((bar = findTopBar(session.picture(id))).iconX < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return bar;
    }

    // Clicks at (x, y) of the window's client area.
    static void clickAt(unsigned long id, int x, int y) {
        const auto g = AppSession::geometry(id);
        ASSERT_TRUE(AppSession::click(g.x + x, g.y + y));
    }
    // Moves the pointer off the windows, to the screen's bottom right corner,
    // so nothing shows hovered.
    static void pointerAway() { AppSession::movePointer(1590, 990); }

    // Waits until a popup menu of the application is on screen.
    static bool waitForPopup(std::size_t before) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"}).out.size() <= before)
            if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(150ms);  // its first paint
        return true;
    }
    static std::size_t appWindowsText() {
        return AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"}).out.size();
    }

    // The application's visible windows, popups included.
    static std::vector<unsigned long> appWindows() {
        std::vector<unsigned long> ids;
        std::istringstream lines(AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"}).out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ids.push_back(std::stoul(line));
        return ids;
    }
    // Waits until the window `id` is no longer shown; false when it still is
    // after `timeout`.
    static bool waitForWindowGone(unsigned long id, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto shown = appWindows();
            if (std::find(shown.begin(), shown.end(), id) == shown.end()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
    }
    // Waits for a visible window of the application that is not in `before`;
    // 0 when none came.
    static unsigned long waitForNewWindow(const std::vector<unsigned long>& before,
                                          std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            for (unsigned long id : appWindows())
                if (std::find(before.begin(), before.end(), id) == before.end()) {
                    std::this_thread::sleep_for(150ms);  // its first paint
                    return id;
                }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    // Clicks the background panel's add button in the main window `main`;
    // the menu's window once its six entries are drawn (0 when it did not
    // open), with their rows in `rows`.
    unsigned long openAddMenu(unsigned long main, std::vector<std::pair<int, int>>& rows) {
        pointerAway();
        const QPoint add = addButtonCentre(
            waitForPicture(main, [](const QImage& p) { return addButtonCentre(p).x() >= 0; }, 10s));
        EXPECT_GE(add.x(), 0) << "no add button in the main window";
        if (add.x() < 0) return 0;
        const auto before = appWindows();
        clickAt(main, add.x(), add.y());
        // The new window that shows six entries (others may come and go).
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            for (unsigned long id : appWindows())
                if (std::find(before.begin(), before.end(), id) == before.end() &&
                    (rows = entryRows(session.picture(id))).size() == addEntries)
                    return id;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "no add menu with its six entries opened";
        return 0;
    }
    // Opens the add menu and clicks its entry `entry`.
    void chooseFromAddMenu(unsigned long main, AddEntry entry) {
        std::vector<std::pair<int, int>> rows;
        const unsigned long menu = openAddMenu(main, rows);
        ASSERT_NE(menu, 0u);
        clickAt(menu, 30, (rows[entry].first + rows[entry].second) / 2);
    }

    // The top bar's menu entries, by their centres' distance below the top of
    // the bar's row.
    enum TopMenuEntry { settingsEntry = 41, libraryEntry = 71 };
    // Opens the top bar's menu and clicks its entry `entry`, the pointer
    // coming from elsewhere each time; the menu's window (0 when it did not
    // open).
    static unsigned long chooseFromTopMenu(unsigned long main, const TopBar& bar, TopMenuEntry entry) {
        const auto before = appWindows();
        pointerAway();
        clickAt(main, bar.iconX, bar.iconY);
        const unsigned long menu = waitForNewWindow(before);
        if (menu == 0) return 0;
        pointerAway();
        clickAt(main, bar.iconX, bar.dividerY - 28 + entry);
        return menu;
    }

    // Opens the menu of the library cell whose thumbnail's top right pixel is
    // at (right, top) of the screen: the pointer over the thumbnail shows the
    // more button in its corner, whose click opens the menu (its first entry
    // is "preview"). The menu's window (0 when it did not open).
    static unsigned long openLibraryItemMenu(int right, int top) {
        constexpr int moreButtonCentreInset = 4 + 12;
        AppSession::run({"xdotool", "mousemove", "--sync", std::to_string(right - 140), std::to_string(top + 60)});
        std::this_thread::sleep_for(200ms);
        const auto before = appWindows();
        if (!AppSession::click(right - 3 - moreButtonCentreInset, top + moreButtonCentreInset)) return 0;
        return waitForNewWindow(before);
    }

    // The camera notice boxes on screen: titled after the camera.
    static std::vector<unsigned long> noticeBoxes() { return AppSession::windows(exactly("Velorin IO")); }
    // Opens the output popover from the toolbar's button at `button`; its window.
    unsigned long openOutputs(unsigned long main, QPoint button) {
        pointerAway();
        const auto before = appWindows();
        clickAt(main, button.x(), button.y());
        return waitForNewWindow(before);
    }

    // The first picture of the window for which `ready` holds, waiting up to
    // `timeout`; the last picture seen otherwise.
    QImage waitForPicture(unsigned long id, const std::function<bool(const QImage&)>& ready,
                          std::chrono::milliseconds timeout = 15s) {
        QImage picture;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            picture = session.picture(id);
            if (!picture.isNull() && ready(picture)) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return picture;
    }

    // The window's picture once it has stopped changing for 400 ms (or the
    // last one seen after 10 s), with the pointer away from every window.
    QImage stillPicture(unsigned long id) {
        pointerAway();
        QImage picture = session.picture(id);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const QImage next = waitForPicture(id, [&](const QImage& p) { return p != picture; }, 400ms);
            if (next == picture) break;
            picture = next;
        }
        return picture;
    }

    // Where `cell` finds its picture in the background panel of the main
    // window, scrolling the panel down until it shows (waiting `first` before
    // the first turn); (-1, -1) when it never does.
    QPoint scrolledToCell(unsigned long main, const TopBar& bar, const std::function<QPoint(const QImage&)>& cell,
                          std::chrono::milliseconds first) {
        const auto shows = [&](const QImage& p) { return cell(p).x() >= 0; };
        QPoint at = cell(waitForPicture(main, shows, first));
        for (int turn = 0; turn < 10 && at.x() < 0; ++turn) {
            const auto g = AppSession::geometry(main);
            AppSession::movePointer(g.x + (kToolColumnLeft + kToolColumnRight) / 2, g.y + bar.dividerY + 300);
            AppSession::run({"xdotool", "click", "5"});
            at = cell(waitForPicture(main, shows, 1s));
        }
        return at;
    }

    AppSession session;
    std::vector<pid_t> extensions;
};

}  // namespace velorin::testing
