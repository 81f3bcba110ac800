// SPDX-License-Identifier: GPL-3.0-or-later
// The background panel's add menu in the running application, under Xvfb
// with openbox: the add button under the panel opens the menu, and its
// "online_background" entry, clicked by mouse, opens the online backgrounds
// window. No photo service key is set, so the window asks no service.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// The add button's gradient: its left end and, 180 pixels on, its right part.
const QRgb kAddLeft = qRgb(0x00, 0xB6, 0xFB), kAddRight = qRgb(0x68, 0x16, 0x6C);
const QRgb kMenuBackground = qRgb(0x2A, 0x2C, 0x33);  // qd_black_2

// The centre of the add button in a picture of the main window; (-1, -1) when
// it is not drawn.
QPoint addButtonCentre(const QImage& picture) {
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
std::vector<std::pair<int, int>> entryRows(const QImage& menu) {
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

std::vector<unsigned long> visibleAppWindows() {
    std::vector<unsigned long> ids;
    std::istringstream lines(
        AppSession::run({"xdotool", "search", "--onlyvisible", "--classname", "velorin"}).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(std::stoul(line));
    return ids;
}

TEST_F(AppEndToEnd, TheAddMenusOnlinePhotosEntryOpensTheOnlineBackgroundsWindow) {
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    ASSERT_GE(topBar(main).iconX, 0) << "no top bar with the menu icon found";

    // The background panel is the one shown at start.
    QPoint add(-1, -1);
    const auto painted = std::chrono::steady_clock::now() + 10s;
    while ((add = addButtonCentre(session.picture(main))).x() < 0 && std::chrono::steady_clock::now() < painted)
        std::this_thread::sleep_for(50ms);
    ASSERT_GE(add.x(), 0) << "no add button in the main window";

    const auto before = visibleAppWindows();
    clickAt(main, add.x(), add.y());
    unsigned long menu = 0;
    const auto opened = std::chrono::steady_clock::now() + 5s;
    while (!menu && std::chrono::steady_clock::now() < opened) {
        for (unsigned long id : visibleAppWindows())
            if (std::find(before.begin(), before.end(), id) == before.end()) menu = id;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(menu, 0u) << "the add menu did not open";

    // Six entries, drawn once the menu has painted; the second is online photos.
    std::vector<std::pair<int, int>> rows;
    const auto drawn = std::chrono::steady_clock::now() + 5s;
    while ((rows = entryRows(session.picture(menu))).size() != 6 && std::chrono::steady_clock::now() < drawn)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(rows.size(), 6u) << "the add menu does not show its six entries";
    EXPECT_FALSE(session.screenshot(menu, "app_background_menu").empty());
    EXPECT_TRUE(AppSession::windows(exactly(title("WebBg"))).empty());
    clickAt(menu, 30, (rows[1].first + rows[1].second) / 2);

    const auto windows = AppSession::waitForWindows(exactly(title("WebBg")), 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();
    EXPECT_FALSE(session.screenshot(windows.front(), "app_online_backgrounds").empty());
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
