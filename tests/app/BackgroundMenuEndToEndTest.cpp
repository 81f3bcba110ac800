// SPDX-License-Identifier: GPL-3.0-or-later
// The background panel's add menu in the running application, under Xvfb
// with openbox: the add button under the panel opens the menu, and its
// "online_background" entry, clicked by mouse, opens the online backgrounds
// window. No photo service key is set, so the window asks no service. A
// click beside the open menu closes it and reaches what it landed on.
#include <gtest/gtest.h>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// The application started in the screen's corner with the add menu open:
// the background panel is the one shown at start, and its add button opens
// the menu of six entries, the second of them online photos.
class AddMenuEndToEnd : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        menu = openAddMenu(main, rows);
        ASSERT_NE(menu, 0u);
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    std::vector<std::pair<int, int>> rows;
    unsigned long menu = 0;
};

TEST_F(AddMenuEndToEnd, TheAddMenusOnlinePhotosEntryOpensTheOnlineBackgroundsWindow) {
    EXPECT_FALSE(session.screenshot(menu, "app_background_menu").empty());
    EXPECT_TRUE(AppSession::windows(exactly(title("WebBg"))).empty());
    clickAt(menu, 30, (rows[1].first + rows[1].second) / 2);

    const auto windows = AppSession::waitForWindows(exactly(title("WebBg")), 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();
    EXPECT_FALSE(session.screenshot(windows.front(), "app_online_backgrounds").empty());
    EXPECT_TRUE(app->running());
}

TEST_F(AddMenuEndToEnd, OneClickBesideTheOpenAddMenuClosesItAndOpensTheTopBarMenu) {
    // The add menu sits above the add button.
    const auto menuGeometry = AppSession::geometry(menu);
    const QPoint add = addButtonCentre(session.picture(main));
    EXPECT_LT(menuGeometry.y + menuGeometry.height, AppSession::geometry(main).y + add.y()) << "above the button";

    const auto before = appWindows();
    clickAt(main, bar.iconX, bar.iconY);
    const unsigned long topBarMenu = waitForNewWindow(before);
    EXPECT_NE(topBarMenu, 0u) << "the one click opened the top bar's menu";
    const auto shown = appWindows();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), menu), shown.end()) << "the add menu closed";
    if (topBarMenu) {
        EXPECT_FALSE(session.screenshot(topBarMenu, "app_top_bar_menu_after_add_menu").empty());
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
