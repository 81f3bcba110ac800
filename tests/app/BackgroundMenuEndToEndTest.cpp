// SPDX-License-Identifier: GPL-3.0-or-later
// The background panel's add menu in the running application, under Xvfb
// with openbox: the add button under the panel opens the menu, and its
// "online_background" entry, clicked by mouse, opens the online backgrounds
// window. No photo service key is set, so the window asks no service.
#include <gtest/gtest.h>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

TEST_F(AppEndToEnd, TheAddMenusOnlinePhotosEntryOpensTheOnlineBackgroundsWindow) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    // The background panel is the one shown at start; its add button opens
    // the menu of six entries, the second of them online photos.
    std::vector<std::pair<int, int>> rows;
    const unsigned long menu = openAddMenu(main, rows);
    ASSERT_NE(menu, 0u);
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
