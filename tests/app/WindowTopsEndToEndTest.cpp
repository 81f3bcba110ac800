// SPDX-License-Identifier: GPL-3.0-or-later
// How secondary windows and the application menu look in the running
// application, under Xvfb with openbox: the settings, about, update and
// online-backgrounds windows start right under the window manager's title
// bar, with no empty strip and divider of their own there; the settings
// window's folder rows elide a long folder; the application menu's items sit
// on one ground inside its frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ConfigDb.h"
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

class WindowTops : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Record and snapshot folders with paths much wider than their boxes.
        const std::string config = session.dataFolder() + "/Velorin/Config";
        std::filesystem::create_directories(config);
        std::filesystem::copy_file(std::string(VELORIN_BINARY_DIR) + "/resources/ConfigData.db3",
                                   config + "/ConfigData.sqlite3");
        const std::string deep = session.home() + "/Documents/Velorin/Recordings of the weekly meeting/2026";
        recordFolder = deep + "/Movies of the team";
        snapshotFolder = deep + "/Snapshots of the whiteboard";
        std::filesystem::create_directories(recordFolder);
        std::filesystem::create_directories(snapshotFolder);
        {
            ConfigDb settings(config + "/ConfigData.sqlite3");
            ASSERT_TRUE(settings.isOpen());
            settings.set("RecordDir", recordFolder);
            settings.set("SnapshotDir", snapshotFolder);
        }
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    }

    // Opens the application menu at the bar's left end; its window.
    unsigned long openAppMenu() {
        pointerAway();
        const auto before = appWindows();
        clickAt(main, 24, (bar.dividerY - 28) / 2);
        return waitForNewWindow(before);
    }
    // Chooses the application menu's item `index` (from 0) by keyboard; the
    // window titled `titleKey` that it opens.
    unsigned long openFromAppMenu(int index, const char* titleKey) {
        const unsigned long menu = openAppMenu();
        EXPECT_NE(menu, 0u) << "the application menu did not open";
        if (menu == 0) return 0;
        for (int i = 0; i <= index; ++i) AppSession::key("Down");
        AppSession::key("Return");
        const auto windows = AppSession::waitForWindows(exactly(title(titleKey)), 1);
        EXPECT_EQ(windows.size(), 1u) << app->log();
        return windows.empty() ? 0 : windows.front();
    }

    // The height of an empty band across the top of a picture that a line
    // one pixel high across (nearly) the whole width closes, as a title
    // strip over its divider; -1 when the picture starts otherwise.
    static int emptyStripAtTop(const QImage& p) {
        int empty = 0;
        while (empty < p.height() && pixelsNear(p, kGround, 3, QRect(0, empty, p.width(), 1)) == p.width()) ++empty;
        if (empty == 0 || empty + 1 >= p.height()) return -1;
        const QRgb line = p.pixel(p.width() / 2, empty);
        const bool across = pixelsNear(p, line, 3, QRect(0, empty, p.width(), 1)) >= p.width() * 9 / 10;
        const bool thin = !near(p.pixel(p.width() / 2, empty + 1), line, 3);
        return across && thin ? empty : -1;
    }

    std::string recordFolder, snapshotFolder;
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
};

TEST_F(WindowTops, SettingsAboutUpdateAndOnlineBackgroundsStartRightUnderTheTitleBar) {
    struct Shown {
        const char* titleKey;
        unsigned long id;
    };
    std::vector<Shown> windows;
    windows.push_back({"AboutView", openFromAppMenu(0, "AboutView")});
    windows.push_back({"UpdateView", openFromAppMenu(1, "UpdateView")});
    EXPECT_NE(chooseFromTopMenu(main, bar, settingsEntry), 0u);
    const auto settings = AppSession::waitForWindows(exactly(title("SettingView")), 1);
    windows.push_back({"SettingView", settings.empty() ? 0 : settings.front()});
    ASSERT_NO_FATAL_FAILURE(chooseFromAddMenu(main, onlineBackground));
    const auto online = AppSession::waitForWindows(exactly(title("WebBg")), 1);
    windows.push_back({"WebBg", online.empty() ? 0 : online.front()});

    for (const Shown& w : windows) {
        SCOPED_TRACE(w.titleKey);
        ASSERT_NE(w.id, 0u) << app->log();
        AppSession::activate(w.id);
        const QImage picture = stillPicture(w.id);
        EXPECT_FALSE(session.screenshot(w.id, std::string("app_top_") + w.titleKey).empty());
        // No empty band with a divider under it at the window's top.
        EXPECT_EQ(emptyStripAtTop(picture), -1) << "an empty strip at the window's top";
    }
}

// The settings window's record and snapshot pages: each long folder is
// elided inside its box, its text ending short of the box's right edge.
TEST_F(WindowTops, TheSettingsFolderRowsElideALongFolder) {
    EXPECT_NE(chooseFromTopMenu(main, bar, settingsEntry), 0u);
    const auto ids = AppSession::waitForWindows(exactly(title("SettingView")), 1);
    ASSERT_EQ(ids.size(), 1u) << app->log();
    const unsigned long settings = ids.front();
    AppSession::activate(settings);
    QImage picture = stillPicture(settings);
    // The highlighted "general" entry; "record" and "snapshot" follow it,
    // 40 apart.
    const QPoint general = centreOf(picture, kMenuBackground, 3, QRect(0, 0, 172, 160));
    ASSERT_GE(general.x(), 0) << "no highlighted navigation entry";
    const struct {
        int entry;
        const char* screenshot;
    } pages[] = {{1, "app_settings_record_folder"}, {2, "app_settings_snapshot_folder"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.screenshot);
        clickAt(settings, general.x(), general.y() + 40 * page.entry);
        picture = stillPicture(settings);
        EXPECT_FALSE(session.screenshot(settings, page.screenshot).empty());
        // The folder box: the first run of qd_black_2 as wide as its 390
        // points (under its rounded corners). Its text ends short of its
        // right edge, where a cut path would run on.
        int top = -1, left = -1, right = -1;
        for (int y = 0; y < picture.height() && top < 0; ++y)
            for (int x = 172, run = 0; x < picture.width(); ++x) {
                run = picture.pixel(x, y) == kMenuBackground ? run + 1 : 0;
                if (run >= 388) top = y, left = x - run + 1;
                if (top >= 0 && run == 0) break;
                if (top >= 0) right = x;
            }
        ASSERT_GE(top, 0) << "no folder box";
        EXPECT_GE(right - left, 387);
        const QRect edge(right - 5, top, 5, 20);
        int text = 0;
        for (int y = edge.top(); y <= edge.bottom(); ++y)
            for (int x = edge.left(); x <= edge.right(); ++x) text += qGray(picture.pixel(x, y)) > 110;
        EXPECT_EQ(text, 0) << "the path runs to the box's right edge";
    }
}

// The application menu: its uninstall rows on the top bar's colour inside
// the menu's frame, which shows at both edges beside them as beside the
// plain items; and the top bar's menu of such rows.
TEST_F(WindowTops, TheApplicationMenusRowsStayInsideItsFrame) {
    const unsigned long menu = openAppMenu();
    ASSERT_NE(menu, 0u);
    pointerAway();
    const QImage picture = waitForPicture(menu, [](const QImage& p) {
        return p.height() > 100 && pixelsNear(p, kGround, 2, QRect(4, 0, p.width() - 8, p.height())) > 1000;
    });
    EXPECT_FALSE(session.screenshot(menu, "app_velorin_menu").empty());
    // The rows of the top bar's colour, qd_black_1.
    int bandTop = -1, bandBottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        if (near(picture.pixel(picture.width() / 2, y), kGround, 2) &&
            near(picture.pixel(4, y), kGround, 2)) {
            if (bandTop < 0) bandTop = y;
            bandBottom = y;
        }
    ASSERT_GE(bandTop, 0) << "no uninstall rows on the top bar's colour";
    EXPECT_GE(bandBottom - bandTop, 50) << "two rows of 28";
    const QRgb frameLeft = picture.pixel(0, 5), frameRight = picture.pixel(picture.width() - 1, 5);
    int covered = 0;
    for (int y = bandTop; y <= bandBottom; ++y)
        covered += picture.pixel(0, y) != frameLeft || picture.pixel(picture.width() - 1, y) != frameRight;
    EXPECT_EQ(covered, 0) << "rows where the band covers the menu's frame";
    AppSession::key("Escape");
    EXPECT_TRUE(waitForWindowGone(menu));

    const unsigned long topBarMenu = [&] {
        pointerAway();
        const auto before = appWindows();
        clickAt(main, bar.iconX, bar.iconY);
        return waitForNewWindow(before);
    }();
    ASSERT_NE(topBarMenu, 0u);
    waitForPicture(topBarMenu, [](const QImage& p) { return pixelsNear(p, qRgb(0xFF, 0xFF, 0xFF), 80, p.rect()) > 50; });
    EXPECT_FALSE(session.screenshot(topBarMenu, "app_top_bar_menu").empty());
    AppSession::key("Escape");
}

}  // namespace
}  // namespace velorin::testing
