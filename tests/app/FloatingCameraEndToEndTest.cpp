// SPDX-License-Identifier: GPL-3.0-or-later
// The floating camera window in the running application, under Xvfb with
// openbox: the toolbar's button opens it and a second click closes it; a
// press and drag moves it and the release ends the move, so the pointer
// moving on without a button leaves it where it is; a quick click on its
// close button closes it, every time.
#include <gtest/gtest.h>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

class FloatingCamera : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        pointerAway();
        // The toolbar's groups of drawn pixels on its middle row, left of
        // its middle: away, resolution, transform, then the floating window's.
        const QImage p = stillPicture(main);
        const int y = toolbarY(bar);
        std::vector<std::pair<int, int>> groups;
        for (int x = kToolColumnRight + 8; x < p.width() / 2; ++x) {
            const QRgb c = p.pixel(x, y);
            if (qRed(c) + qGreen(c) + qBlue(c) < 3 * 0x50) continue;
            if (!groups.empty() && x - groups.back().second <= 8)
                groups.back().second = x;
            else
                groups.emplace_back(x, x);
        }
        ASSERT_GE(groups.size(), 4u) << "no floating window button in the toolbar";
        button = QPoint((groups[3].first + groups[3].second) / 2, y);
    }

    static std::vector<unsigned long> floatingWindows() { return AppSession::windows(exactly("dragcamview")); }
    // The toolbar's button clicked; the floating window it opened.
    unsigned long openFloating() {
        clickAt(main, button.x(), button.y());
        const auto ids = AppSession::waitForWindows(exactly("dragcamview"), 1);
        EXPECT_EQ(ids.size(), 1u) << "the button opened no floating window\n" << app->log();
        if (ids.size() != 1) return 0;
        std::this_thread::sleep_for(300ms);  // styled and painted
        return ids.front();
    }
    static bool run(const std::vector<std::string>& argv) { return AppSession::run(argv).succeeded(); }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    QPoint button;
};

TEST_F(FloatingCamera, TheToolbarButtonOpensAndClosesTheWindow) {
    const unsigned long window = openFloating();
    ASSERT_NE(window, 0u);
    EXPECT_FALSE(session.screenshot(XDefaultRootWindow(session.x().display()), "app_floating_camera_open").empty());
    clickAt(main, button.x(), button.y());
    EXPECT_TRUE(waitForWindowGone(window)) << "a second click leaves the window open";
    ASSERT_NE(openFloating(), 0u) << "a third click opens no window";
    EXPECT_TRUE(app->running());
}

TEST_F(FloatingCamera, ADragMovesTheWindowUntilTheReleaseAndAQuickClickOnItsCloseButtonClosesIt) {
    const unsigned long window = openFloating();
    ASSERT_NE(window, 0u);
    const WindowGeometry start = AppSession::geometry(window);
    const QPoint grab(start.x + start.width / 2, start.y + start.height / 2);
    ASSERT_TRUE(AppSession::movePointer(grab.x(), grab.y()));
    ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
    for (int step = 1; step <= 10; ++step) {
        AppSession::movePointer(grab.x() + 15 * step, grab.y() + 8 * step);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    std::this_thread::sleep_for(300ms);
    const WindowGeometry moved = AppSession::geometry(window);
    EXPECT_NEAR(moved.x - start.x, 150, 4) << "the drag did not move the window";
    EXPECT_NEAR(moved.y - start.y, 80, 4);
    // The button is up: the pointer moving on leaves the window alone.
    for (int step = 1; step <= 5; ++step) {
        AppSession::movePointer(grab.x() + 150 - 20 * step, grab.y() + 80 + 10 * step);
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    const WindowGeometry after = AppSession::geometry(window);
    EXPECT_EQ(after.x, moved.x) << "the window follows the pointer with no button held";
    EXPECT_EQ(after.y, moved.y);

    // A quick click on the close button at the top left, three times over.
    unsigned long shown = window;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            pointerAway();
            shown = openFloating();
            ASSERT_NE(shown, 0u);
        }
        const WindowGeometry g = AppSession::geometry(shown);
        ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(g.x + 16), std::to_string(g.y + 16), "click", "1"}));
        EXPECT_TRUE(waitForWindowGone(shown)) << "the click on the close button left the window open";
        // Nothing follows the pointer afterwards.
        AppSession::movePointer(g.x + 200, g.y + 120);
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(floatingWindows().empty());
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
