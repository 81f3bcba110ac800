// SPDX-License-Identifier: GPL-3.0-or-later
// The scenes bar in the running application, under Xvfb with openbox, with
// the test phone on loopback, each state reached as a person reaches it: a
// phone that connects while the selected scene asks for a camera is shown at
// once; each row of a scene's menu closes the menu, and the next click lands
// where it is aimed (the background panel's add button opens its menu); a
// phone that ends its link under a scene that is not shown is said to have
// left when that scene is chosen. A start that left no adb server: the
// phone chooser of "Add a camera" says that Android phones cannot connect
// over USB, until a server answers on adb's port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/ScopedVariable.h"
#include "tests/app/StreamingPeer.h"
#include "tests/sources/usb/HeldPort.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// The colour bars' green (0, 191, 0): the longest run of it down one column
// of a picture, long when the bars stand in the preview.
int greenColumnRun(const QImage& picture) {
    const QRgb green = qRgb(0, 191, 0);
    std::vector<int> columns(std::size_t(std::max(0, picture.width())), 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (near(picture.pixel(x, y), green, 40)) ++columns[std::size_t(x)];
    int longest = 0;
    for (int n : columns) longest = std::max(longest, n);
    return longest;
}

class SceneFlow : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        waitForDiscovery(*app);
        pointerAway();
        firstTile = addSceneTile(session.picture(main));
        ASSERT_GE(firstTile.x(), 0) << "no add tile";
    }

    // The preview: below the toolbar, above the scenes strip, right of the
    // tool panel.
    QRect previewArea(const QImage& p) const {
        const int top = toolbarY(bar) + 30;
        return QRect(kToolColumnRight, top, p.width() - kToolColumnRight, scenesStrip(p).top() - top);
    }
    // Whether the "Add a camera" panel is over the preview: its two rows'
    // qd_black_3 outlines (478 x 84 each, 2 wide).
    bool addCameraShown(const QImage& p) const {
        return pixelsNear(p, qRgb(0x38, 0x3B, 0x44), 3, previewArea(p)) > 3000;
    }
    bool barsShown(const QImage& p) const { return greenColumnRun(p.copy(previewArea(p))) >= 150; }

    // The add tile clicked: a new scene where it was; its tile's centre.
    QPoint newScene() {
        pointerAway();
        const QPoint add = addSceneTile(session.picture(main));
        EXPECT_GE(add.x(), 0) << "no add tile";
        clickAt(main, add.x(), add.y());
        pointerAway();
        const QImage after =
            waitForPicture(main, [&](const QImage& p) { return addSceneTile(p).x() > add.x(); }, 5s);
        EXPECT_GT(addSceneTile(after).x(), add.x()) << "no new scene";
        return add;
    }
    void clickTile(QPoint tile) {
        clickAt(main, tile.x(), tile.y());
        pointerAway();
    }

    // Opens the menu of the scene whose tile's centre is `tile`, by its "more"
    // button at the tile's top right, which shows while the pointer is over
    // the tile; the menu's window, its three rows in `rows`.
    unsigned long openSceneMenu(QPoint tile, std::vector<std::pair<int, int>>& rows) {
        const QPoint cell = tile - QPoint(57, 33), more = cell + QPoint(100, 10);
        const QRect moreArea(more - QPoint(10, 10), QSize(20, 20));
        pointerAway();
        const QImage unhovered = stillPicture(main).copy(moreArea);
        const auto g = AppSession::geometry(main);
        AppSession::movePointer(g.x + more.x(), g.y + more.y());
        waitForPicture(main, [&](const QImage& p) { return p.copy(moreArea) != unhovered; }, 5s);
        const auto before = appWindows();
        clickAt(main, more.x(), more.y());
        const unsigned long menu = waitForNewWindow(before);
        EXPECT_NE(menu, 0u) << "the scene's menu did not open";
        if (menu == 0) return 0;
        rows.clear();
        for (const auto& row : entryRows(session.picture(menu)))
            if (row.second - row.first >= 6) rows.push_back(row);
        EXPECT_EQ(rows.size(), 3u) << "the scene's menu has not its three rows";
        return rows.size() == 3 ? menu : 0;
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    QPoint firstTile;
};

// The person adds a scene and chooses it: the preview asks to add a camera.
// A phone connects: the scene takes it and the preview shows it at once,
// with no click on the tile.
TEST_F(SceneFlow, APhoneThatConnectsIntoTheSelectedSceneIsShownAtOnce) {
    const QPoint tile = newScene();
    clickTile(tile);
    ASSERT_TRUE(addCameraShown(waitForPicture(main, [&](const QImage& p) { return addCameraShown(p); }, 5s)))
        << "choosing the empty scene does not ask for a camera";
    EXPECT_FALSE(session.screenshot(main, "app_scene_asks_for_a_camera").empty());

    auto phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    const auto shown = [&](const QImage& p) { return barsShown(p) && !addCameraShown(p); };
    const QImage picture = waitForPicture(main, shown, 10s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_into_selected_scene").empty());
    EXPECT_FALSE(addCameraShown(picture)) << "the preview still asks to add a camera over the phone";
    EXPECT_TRUE(barsShown(picture)) << "the phone is not shown";
    // It took the chosen scene: no scene was made for it.
    EXPECT_EQ(addSceneTile(picture).x(), addSceneTile(session.picture(main)).x());
    EXPECT_GT(addSceneTile(picture).x(), tile.x());
    EXPECT_TRUE(app->running()) << app->log();
}

// Each row of a scene's menu, chosen by a click: the menu goes at once, and
// the next click, on the background panel's add button, opens the add menu.
TEST_F(SceneFlow, EachSceneMenuRowClosesTheMenuAndTheNextClickLandsWhereItIsAimed) {
    const QPoint tile = newScene();
    const struct {
        const char* name;
        int row;
    } rows[] = {{"local_camera", 0}, {"phone_camera", 1}, {"delete", 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::pair<int, int>> found;
        const unsigned long menu = openSceneMenu(tile, found);
        ASSERT_NE(menu, 0u);
        clickAt(menu, 40, (found[std::size_t(r.row)].first + found[std::size_t(r.row)].second) / 2);
        pointerAway();
        EXPECT_TRUE(waitForWindowGone(menu, 2s)) << "the menu stays on screen after the row";
        EXPECT_FALSE(session.screenshot(main, std::string("app_scene_menu_after_") + r.name).empty());

        std::vector<std::pair<int, int>> addRows;
        const unsigned long addMenu = openAddMenu(main, addRows);
        EXPECT_NE(addMenu, 0u) << "the next click did not reach the add button";
        if (addMenu) {
            AppSession::key("Escape");
            EXPECT_TRUE(waitForWindowGone(addMenu));
        }
    }
    // The delete row took the scene: the add tile is back in its place.
    pointerAway();
    EXPECT_EQ(addSceneTile(waitForPicture(main, [&](const QImage& p) { return addSceneTile(p) == tile; }, 5s)), tile);
    EXPECT_TRUE(app->running()) << app->log();
}

// The phone's scene and a second one, the second shown; the phone ends its
// link: nothing is said over the second scene. Choosing the phone's scene
// says that the phone left, in place of asking for a camera.
TEST_F(SceneFlow, APhoneThatLeftUnderASceneNotShownIsSaidWhenThatSceneIsChosen) {
    auto phone = std::make_unique<StreamingPeer>("127.0.0.2", 0, kDiscoveryPort);
    ASSERT_TRUE(phone->started()) << app->log();
    ASSERT_TRUE(barsShown(waitForPicture(main, [&](const QImage& p) { return barsShown(p); }, 10s))) << app->log();
    const QImage withPhone =
        waitForPicture(main, [&](const QImage& p) { return addSceneTile(p).x() > firstTile.x(); }, 10s);
    ASSERT_GT(addSceneTile(withPhone).x(), firstTile.x()) << "no scene for the phone";
    const QPoint phoneTile = firstTile;
    const QPoint otherTile = newScene();
    clickTile(otherTile);
    ASSERT_TRUE(addCameraShown(waitForPicture(main, [&](const QImage& p) { return addCameraShown(p); }, 5s)));

    // The red stripe of a notice over the preview.
    const auto saysSomething = [&](const QImage& p) {
        return pixelsNear(p, qRgb(0xFF, 0x21, 0x49), 16, previewArea(p)) > 100;
    };
    // The phone's tile shows its pictures until the link ends.
    const QRect phoneBox(phoneTile - QPoint(55, 31), QSize(110, 62));
    const auto tileShowsPhone = [&](const QImage& p) {
        return pixelsNear(p, qRgb(0, 191, 0), 40, phoneBox) > 50;
    };
    ASSERT_TRUE(tileShowsPhone(waitForPicture(main, tileShowsPhone, 5s))) << "the phone's tile shows no picture";
    phone.reset();
    ASSERT_FALSE(tileShowsPhone(waitForPicture(main, [&](const QImage& p) { return !tileShowsPhone(p); }, 10s)))
        << "the phone's link did not end";
    EXPECT_FALSE(saysSomething(stillPicture(main))) << "said over a scene that does not show the phone";

    clickTile(phoneTile);
    const auto left = [&](const QImage& p) { return saysSomething(p) && !addCameraShown(p) && !barsShown(p); };
    const QImage picture = waitForPicture(main, left, 5s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_left_said_when_its_scene_is_chosen").empty());
    EXPECT_TRUE(saysSomething(picture)) << "choosing the scene says nothing of its phone";
    EXPECT_FALSE(addCameraShown(picture)) << "it asks for a camera instead";
    EXPECT_TRUE(app->running()) << app->log();
}

// The session's adb stand-in starts no server: the start leaves none
// answering on adb's port, a port of the test's held free (bound, nothing
// listening) until the test lets a server answer there.
class NoAdbServer : public SceneFlow {
protected:
    void SetUp() override {
        if (held.port() == 0) GTEST_SKIP() << "no loopback port for adb's server";
        SceneFlow::SetUp();
    }
    // The warning colour's pixels in the preview.
    int warningPixels(const QImage& p) const { return pixelsNear(p, qRgb(0xFF, 0x21, 0x49), 40, previewArea(p)); }

    HeldPort held{false};
    ScopedVariable port{"ANDROID_ADB_SERVER_PORT", std::to_string(held.port())};
};

// The empty scene's "Add a camera", its phone row: the chooser says under
// its guide that Android phones cannot connect over USB; a server that then
// answers on adb's port (as "adb start-server" in a terminal would) takes
// the line away while the chooser is open.
TEST_F(NoAdbServer, ThePhoneChooserSaysAndroidPhonesCannotConnectUntilAServerAnswers) {
    ASSERT_TRUE(app->waitForLog("Android phones cannot connect over USB", 30s)) << app->log();
    const QPoint tile = newScene();
    clickTile(tile);
    const QImage asked = waitForPicture(main, [&](const QImage& p) { return addCameraShown(p); }, 5s);
    ASSERT_TRUE(addCameraShown(asked)) << "choosing the empty scene does not ask for a camera";
    // The rows' outlines: the phone row is the upper one, 84 high.
    QRect rows;
    const QRect area = previewArea(asked);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(asked.pixel(x, y), qRgb(0x38, 0x3B, 0x44), 3)) rows |= QRect(x, y, 1, 1);
    ASSERT_GE(rows.height(), 84 * 2) << "no two rows";
    clickAt(main, rows.center().x(), rows.top() + 42);
    pointerAway();
    const QImage said = waitForPicture(main, [&](const QImage& p) { return warningPixels(p) > 300; }, 5s);
    EXPECT_FALSE(session.screenshot(main, "app_phone_chooser_no_adb_server").empty());
    ASSERT_GT(warningPixels(said), 300) << "the chooser does not say it\n" << app->log();

    ASSERT_TRUE(held.listen());
    const QImage gone = waitForPicture(main, [&](const QImage& p) { return warningPixels(p) == 0; }, 10s);
    EXPECT_EQ(warningPixels(gone), 0) << "the line stays while a server answers\n" << app->log();
    EXPECT_TRUE(app->waitForLog("Android phones can connect over USB", 1s)) << app->log();
    EXPECT_FALSE(session.screenshot(main, "app_phone_chooser_adb_server_answers").empty());
    EXPECT_TRUE(app->running()) << app->log();
}

}  // namespace
}  // namespace velorin::testing
