// SPDX-License-Identifier: GPL-3.0-or-later
// The window and display picker in the running application, under Xvfb with
// openbox: the background panel's add menu entry "Background_App_Screen"
// opens the picker; clicking the display's or a test window's thumbnail
// makes that the background the preview shows.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <set>
#include <sstream>

#include "tests/app/PluginFrameWatcher.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// A colour nothing of the application draws.
constexpr uint32_t kTestColour = 0xC83CB4;
const QRgb kTestRgb = qRgb(0xC8, 0x3C, 0xB4);

// The bounding boxes and sizes of the connected areas of `colour`.
struct Area {
    QRect box;
    int pixels = 0;
};
std::vector<Area> areasOf(const QImage& picture, QRgb colour) {
    std::vector<Area> areas;
    std::vector<char> seen(std::size_t(picture.width()) * picture.height(), 0);
    auto at = [&](int x, int y) -> char& { return seen[std::size_t(y) * picture.width() + x]; };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (at(x, y) || !near(picture.pixel(x, y), colour, 12)) continue;
            Area area;
            std::vector<QPoint> todo{{x, y}};
            at(x, y) = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                area.box |= QRect(p, QSize(1, 1));
                ++area.pixels;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = p + d;
                    if (!picture.rect().contains(n) || at(n.x(), n.y()) || !near(picture.pixel(n), colour, 12))
                        continue;
                    at(n.x(), n.y()) = 1;
                    todo.push_back(n);
                }
            }
            areas.push_back(area);
        }
    return areas;
}

int pixelsOf(const QImage& picture, QRgb colour) {
    int n = 0;
    for (const Area& a : areasOf(picture, colour)) n += a.pixels;
    return n;
}

std::set<unsigned long> visibleAppWindows() {
    const auto r = AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"});
    std::set<unsigned long> ids;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.insert(std::stoul(line));
    return ids;
}

class AppScreenEndToEnd : public AppEndToEnd {
protected:
    // Opens the picker through the background panel's add menu; its window id.
    unsigned long openPicker(unsigned long main) {
        // The add button: the blue end of its gradient, low in the tool column.
        const QImage picture = session.picture(main);
        long sy = 0, n = 0;
        int left = picture.width();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < std::min(300, picture.width()); ++x)
                if (near(picture.pixel(x, y), qRgb(0x00, 0xB6, 0xFB), 16)) sy += y, ++n, left = std::min(left, x);
        EXPECT_GT(n, 20) << "no add button in the background panel";
        if (n <= 20) return 0;
        const auto before = visibleAppWindows();
        clickAt(main, left + 101, int(sy / n));
        // The add menu: a new window of ours, six entries of one height.
        unsigned long menu = 0;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!menu && std::chrono::steady_clock::now() < deadline) {
            for (unsigned long id : visibleAppWindows())
                if (!before.count(id)) menu = id;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_NE(menu, 0u) << "the add menu did not open";
        if (!menu) return 0;
        std::this_thread::sleep_for(150ms);  // its first paint
        const auto g = AppSession::geometry(menu);
        const int entry = (g.height - 2 * 8 - 5 * 6) / 6;
        const int appScreen = 4;  // "Background_App_Screen"
        clickAt(menu, 16 + 30, 8 + appScreen * (entry + 6) + entry / 2);
        const auto ids = AppSession::waitForWindows(exactly(title("AppScreenView")), 1);
        EXPECT_EQ(ids.size(), 1u) << "the picker did not open";
        return ids.empty() ? 0 : ids.front();
    }

    // The picker's picture once it shows both the display's thumbnail (the
    // test window small in it) and the test window's own (the whole cell).
    bool thumbnails(unsigned long picker, Area& display, Area& window) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            display = window = {};
            for (const Area& a : areasOf(session.picture(picker), kTestRgb)) {
                if (a.box.width() >= 120 && a.box.height() >= 80) window = a;
                if (a.box.width() >= 20 && a.box.width() <= 80 && a.box.height() >= 12 && a.box.height() <= 60)
                    display = a;
            }
            if (display.pixels && window.pixels) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Starts the application in the screen's corner and a window of the test
    // colour beside it, so neither hides the other: another program's when
    // `foreign`. The window, once mapped; 0 when it did not come.
    void startBesideATestWindow(std::unique_ptr<AppProcess>& app, unsigned long& main, bool foreign,
                                unsigned long& painted) {
        TopBar bar;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        const XvfbSession::WindowLook look{AppSession::geometry(main).width + 40, 560, 480, 320, kTestColour,
                                          "PaintBox"};
        auto& x = session.x();
        painted = foreign ? x.createForeignWindow(VELORIN_FOREIGN_WINDOW, look) : x.createWindow(look);
        ASSERT_TRUE(painted && x.waitMapped(painted));
    }

    // The main window's count of test-colour pixels once `ready` holds (or the last seen).
    int previewPixels(unsigned long main, const std::function<bool(int)>& ready) {
        int n = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            n = pixelsOf(session.picture(main), kTestRgb);
            if (ready(n)) break;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return n;
    }
};

TEST_F(AppScreenEndToEnd, TheAddMenusAppWindowEntryOpensThePickerAndAPickBecomesThePreviewsBackground) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0, painted = 0;
    ASSERT_NO_FATAL_FAILURE(startBesideATestWindow(app, main, false, painted));
    auto& x = session.x();
    ASSERT_EQ(pixelsOf(session.picture(main), kTestRgb), 0) << "the preview shows the test colour already";

    struct Pick {
        const char* what;
        bool display;
    };
    int displayPixels = 0;
    for (const Pick pick : {Pick{"the display", true}, Pick{"the test window", false}}) {
        SCOPED_TRACE(pick.what);
        const unsigned long picker = openPicker(main);
        ASSERT_NE(picker, 0u) << app->log();
        // Away from the test window, which the display's thumbnail must show.
        ASSERT_TRUE(AppSession::move(picker, 0, 0));
        Area display, window;
        ASSERT_TRUE(thumbnails(picker, display, window)) << "no thumbnails of the display and the test window";
        if (!pick.display) {
            EXPECT_FALSE(session.screenshot(picker, "appscreen-picker").empty());
        }
        const QPoint target = (pick.display ? display : window).box.center();
        clickAt(picker, target.x(), target.y());
        EXPECT_TRUE(AppSession::waitForWindows(exactly(title("AppScreenView")), 0).empty()) << "the pick closes it";
        if (pick.display) {
            // The display in the preview: the test window small in it.
            displayPixels = previewPixels(main, [](int n) { return n > 200; });
            EXPECT_GT(displayPixels, 200) << app->log();
            // Once: the preview does not show the main window, so not itself
            // within itself. (The camera box's outline may cut the one copy.)
            auto areas = areasOf(session.picture(main), kTestRgb);
            std::sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) { return a.pixels > b.pixels; });
            for (std::size_t i = 1; i < areas.size(); ++i)
                if (areas[i].pixels > 50) {
                    EXPECT_TRUE(areas[0].box.contains(areas[i].box)) << "a second copy";
                }
            EXPECT_FALSE(session.screenshot(main, "app_display_background").empty());
        } else {
            // The window fills the preview.
            const int n = previewPixels(main, [&](int n) { return n > 4 * std::max(displayPixels, 2000); });
            EXPECT_GT(n, 4 * std::max(displayPixels, 2000)) << app->log();
            EXPECT_FALSE(session.screenshot(main, "app_appscreen_background").empty());
        }
    }
    XDestroyWindow(x.display(), painted);
    XSync(x.display(), 0);
    EXPECT_TRUE(app->running());
}

// Whether a camera frame shows the test colour anywhere on a grid of 4
// pixels (the camera's 4:2:2 moves a colour a little).
bool cameraShowsTestColour(const QImage& frame) {
    int n = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) n += near(frame.pixel(x, y), kTestRgb, 30);
    return n > 100;
}

// A window background whose program ends: the application says so in the
// preview and in its log, and "Velorin IO", read through the Camera
// Plug-in's GStreamer element, sends no picture of the window from the first
// frame without it on.
TEST_F(AppScreenEndToEnd, AWindowBackgroundWhoseProgramEndsLeavesThePreviewAndTheCamera) {
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0, painted = 0;
    ASSERT_NO_FATAL_FAILURE(startBesideATestWindow(app, main, true, painted));
    auto& x = session.x();
    PluginFrameWatcher camera(cameraShowsTestColour);
    ASSERT_TRUE(camera.open());

    const unsigned long picker = openPicker(main);
    ASSERT_NE(picker, 0u) << app->log();
    ASSERT_TRUE(AppSession::move(picker, 0, 0));
    Area display, window;
    ASSERT_TRUE(thumbnails(picker, display, window)) << "no thumbnails of the display and the test window";
    clickAt(picker, window.box.center().x(), window.box.center().y());
    EXPECT_GT(previewPixels(main, [](int n) { return n > 2000; }), 2000) << app->log();
    const auto chosen = PluginFrameWatcher::Clock::now();
    ASSERT_TRUE(camera.waitForFrames(chosen, 10, 15s, true)) << "the camera does not show the window\n" << app->log();

    const auto ended = PluginFrameWatcher::Clock::now();
    ASSERT_TRUE(x.endForeignProgram(painted));
    EXPECT_TRUE(app->waitForLog("The window background ended")) << app->log();
    EXPECT_EQ(previewPixels(main, [](int n) { return n == 0; }), 0) << "the preview kept the window";
    // The word over the preview: its qd_black_2 box above the scenes strip.
    pointerAway();
    const auto notice = [](const QImage& p) {
        const QRect preview(kToolColumnRight, 0, p.width() - kToolColumnRight, scenesStrip(p).top());
        return pixelsNear(p, kMenuBackground, 2, preview) > 8000;
    };
    EXPECT_TRUE(notice(waitForPicture(main, notice, 5s))) << "the preview does not say the window closed";
    EXPECT_FALSE(session.screenshot(main, "app_window_background_ended").empty());

    ASSERT_TRUE(test::eventually([&] { return camera.first(ended, false).has_value(); }, 10s))
        << "every frame still shows the window";
    const auto gone = *camera.first(ended, false);
    // Eight seconds of frames at the composition's 25 a second.
    ASSERT_TRUE(camera.waitForFrames(gone, 200, 20s)) << "the camera stopped sending";
    EXPECT_EQ(camera.framesSince(gone, true), 0) << "the window's last picture came back";
    EXPECT_FALSE(camera.saveLast("app_window_background_ended_camera").empty());
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
