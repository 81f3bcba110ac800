// SPDX-License-Identifier: GPL-3.0-or-later
// Every press acts, in the running application under Xvfb with openbox:
// - one click beside an open menu-bar menu, the top bar's menu, the
//   library's sort menu or a settings choice box closes it and acts where
//   it landed (the top bar's own button only closes its menu);
// - the microphone list opens with no microphone and says so, and lists
//   the one that comes afterwards (a source added on the private sound
//   server);
// - two presses on the snapshot button a second apart, the first one's tip
//   still open, make two files;
// - the scenes bar with ten scenes at the window's first size: the
//   ordinary wheel brings "Add Scene" into view.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/PulseServer.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// Text and icons on the dark look.
bool bright(QRgb c) { return qGray(c) > 120; }

// The runs of columns (or rows) of `region` that hold a pixel for which
// `drawn` holds, runs less than `gap` apart taken as one: the words of a
// line of text, the lines of a column.
struct Run {
    int first, last;
    int centre() const { return (first + last) / 2; }
};
std::vector<Run> runs(const QImage& picture, QRect region, Qt::Orientation along, int gap,
                      const std::function<bool(QRgb)>& drawn) {
    region = region.intersected(picture.rect());
    const bool columns = along == Qt::Horizontal;
    const int from = columns ? region.left() : region.top(), to = columns ? region.right() : region.bottom();
    std::vector<Run> found;
    for (int i = from; i <= to; ++i) {
        bool hit = false;
        for (int j = columns ? region.top() : region.left(); j <= (columns ? region.bottom() : region.right()) && !hit;
             ++j)
            hit = drawn(columns ? picture.pixel(i, j) : picture.pixel(j, i));
        if (!hit) continue;
        if (!found.empty() && i - found.back().last <= gap)
            found.back().last = i;
        else
            found.push_back({i, i});
    }
    return found;
}

// More of the home view's places: the microphone button counted from the
// window's right edge.
constexpr int kMicrophoneFromRight = 158;

// In the settings window: the "Recording" entry of the navigation column
// and the page's column.
const QPoint kRecordingEntry(60, 109);
constexpr int kSettingsPageX = 173;

class OneClickEndToEnd : public AppEndToEnd {
protected:
    // A click at (x, y) of `window`, the pointer coming from elsewhere.
    static void click(unsigned long window, int x, int y) {
        pointerAway();
        clickAt(window, x, y);
    }
    // Clicks at (x, y) of `window` and waits for the popup that opens; 0 when none did.
    static unsigned long popUp(unsigned long window, int x, int y) {
        const auto before = appWindows();
        click(window, x, y);
        return waitForNewWindow(before);
    }
};

TEST_F(OneClickEndToEnd, OneClickBesideAnOpenMenuOrChoiceBoxClosesItAndActsThere) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    pointerAway();
    const auto backgroundPanel = [](const QImage& p) { return addButtonCentre(p).x() >= 0; };
    ASSERT_TRUE(backgroundPanel(waitForPicture(main, backgroundPanel))) << "the background panel shows first";

    // The menu bar's Help menu, then the navigation's Filter entry.
    const auto titles =
        runs(session.picture(main), QRect(0, 0, 400, bar.dividerY - 28), Qt::Horizontal, 8, bright);
    ASSERT_GE(titles.size(), 3u) << "no menu bar titles found";
    const unsigned long help = popUp(main, titles[2].centre(), (bar.dividerY - 28) / 2);
    ASSERT_NE(help, 0u) << "the Help menu did not open";
    EXPECT_FALSE(session.screenshot(help, "app_help_menu").empty());
    click(main, kNavigationX, navigationY(bar, 1));
    EXPECT_TRUE(waitForWindowGone(help)) << "the Help menu stayed open";
    pointerAway();
    const QImage filters = waitForPicture(main, [&](const QImage& p) { return !backgroundPanel(p); }, 5s);
    EXPECT_FALSE(backgroundPanel(filters)) << "the click did not choose the filter panel";
    EXPECT_FALSE(session.screenshot(main, "app_help_menu_closed_by_the_filter_entry").empty());

    // The top bar's menu: its own button only closes it; the Background
    // entry beside it closes it and shows the background panel.
    unsigned long menu = popUp(main, bar.iconX, bar.iconY);
    ASSERT_NE(menu, 0u) << "the top bar's menu did not open";
    const auto withMenu = appWindows();
    click(main, bar.iconX, bar.iconY);
    EXPECT_TRUE(waitForWindowGone(menu));
    EXPECT_EQ(waitForNewWindow(withMenu, 1s), 0u) << "its button opened the menu again";
    menu = popUp(main, bar.iconX, bar.iconY);
    ASSERT_NE(menu, 0u);
    click(main, kNavigationX, navigationY(bar, 0));
    EXPECT_TRUE(waitForWindowGone(menu));
    pointerAway();
    EXPECT_TRUE(backgroundPanel(waitForPicture(main, backgroundPanel, 5s))) << "the click did not choose the panel";

    // The library's sort menu, then the "photo" tab.
    const unsigned long topMenu = chooseFromTopMenu(main, bar, libraryEntry);
    ASSERT_NE(topMenu, 0u) << "the top bar's menu did not open";
    EXPECT_TRUE(waitForWindowGone(topMenu));
    pointerAway();
    const QRect heading(0, bar.dividerY + 2, AppSession::geometry(main).width, 28);
    const auto headingWords = [&](const QImage& p, QRect part) {
        return runs(p, part.intersected(heading), Qt::Horizontal, 8, bright);
    };
    const auto width = heading.width();
    const QImage library = waitForPicture(main, [&](const QImage& p) {
        return !backgroundPanel(p) && headingWords(p, {width / 4, 0, width / 2, 2000}).size() == 3;
    });
    const auto tabs = headingWords(library, {width / 4, 0, width / 2, 2000});
    const auto sortBy = headingWords(library, {width * 3 / 4, 0, width / 4, 2000});
    ASSERT_EQ(tabs.size(), 3u) << "no library tabs found";
    ASSERT_FALSE(sortBy.empty()) << "no sort menu found";
    const int headingY = heading.center().y();
    const unsigned long sort = popUp(main, sortBy.back().centre(), headingY);
    ASSERT_NE(sort, 0u) << "the sort menu did not open";
    EXPECT_FALSE(session.screenshot(sort, "app_library_sort_menu").empty());
    const QRect photoTab(tabs[1].first, heading.top(), tabs[1].last - tabs[1].first + 1, heading.height());
    click(main, tabs[1].centre(), headingY);
    EXPECT_TRUE(waitForWindowGone(sort)) << "the sort menu stayed open";
    pointerAway();
    const QImage photos =
        waitForPicture(main, [&](const QImage& p) { return pixelsNear(p, kBrand, 30, photoTab) > 20; }, 5s);
    EXPECT_GT(pixelsNear(photos, kBrand, 30, photoTab), 20) << "the click did not choose the photo tab";
    EXPECT_FALSE(session.screenshot(main, "app_library_sort_menu_closed_by_the_photo_tab").empty());
    const auto back = headingWords(library, {0, 0, width / 4, 2000});
    ASSERT_FALSE(back.empty());
    click(main, back.front().centre(), headingY);
    pointerAway();
    ASSERT_TRUE(backgroundPanel(waitForPicture(main, backgroundPanel, 5s))) << "the library did not close";

    // A choice box of the settings window, then the "Recording" entry.
    const unsigned long settingsMenu = chooseFromTopMenu(main, bar, settingsEntry);
    ASSERT_NE(settingsMenu, 0u) << "the top bar's menu did not open";
    EXPECT_TRUE(waitForWindowGone(settingsMenu));
    const auto windows = AppSession::waitForWindows(exactly(title("SettingView")), 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();
    const unsigned long settings = windows.front();
    ASSERT_TRUE(AppSession::activate(settings));
    const auto folderBox = [](const QImage& p) {
        return pixelsNear(p, kMenuBackground, 2, QRect(kSettingsPageX, 0, p.width(), p.height())) > 390 * 28 / 2;
    };
    EXPECT_FALSE(folderBox(waitForPicture(settings, [](const QImage& p) { return p.height() > 150; })));
    const unsigned long list = popUp(settings, kStopRecordPicker.x(), kStopRecordPicker.y());
    ASSERT_NE(list, 0u) << "the choice box's list did not open";
    click(settings, kRecordingEntry.x(), kRecordingEntry.y());
    EXPECT_TRUE(waitForWindowGone(list)) << "the choice box's list stayed open";
    pointerAway();
    EXPECT_TRUE(folderBox(waitForPicture(settings, folderBox, 5s))) << "the click did not show the record page";
    EXPECT_FALSE(session.screenshot(settings, "app_settings_choice_closed_by_the_recording_entry").empty());
    EXPECT_TRUE(app->running());
}

TEST_F(OneClickEndToEnd, TheMicrophoneListSnapshotsAndTheScenesBarAnswerEveryPress) {
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    ASSERT_TRUE(AppSession::run({"pactl", "unload-module", "module-sine-source"}).succeeded());
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const int width = AppSession::geometry(main).width;
    const int toolbar = toolbarY(bar);

    // No microphone: the list opens and says so (no selected row's dot).
    const int micX = width - kMicrophoneFromRight;
    unsigned long list = popUp(main, micX, toolbar);
    ASSERT_NE(list, 0u) << "the microphone list did not open with no microphone";
    QImage none = session.picture(list);
    EXPECT_GT(runs(none, none.rect(), Qt::Horizontal, 8, bright).size(), 0u) << "the list shows no text";
    EXPECT_LT(pixelsNear(none, kBrand, 40, none.rect()), 4);
    EXPECT_FALSE(session.screenshot(list, "app_microphone_list_none").empty());
    click(main, micX, toolbar);
    EXPECT_TRUE(waitForWindowGone(list));
    // A microphone comes: the list opens again and lists it, chosen.
    ASSERT_TRUE(AppSession::run({"pactl", "load-module", "module-sine-source", "source_name=sine"}).succeeded());
    list = popUp(main, micX, toolbar);
    ASSERT_NE(list, 0u) << "the microphone list did not open again";
    const QImage one = session.picture(list);
    EXPECT_GE(pixelsNear(one, kBrand, 40, one.rect()), 4) << "no microphone listed";
    EXPECT_FALSE(session.screenshot(list, "app_microphone_list_one").empty());
    click(main, micX, toolbar);
    EXPECT_TRUE(waitForWindowGone(list));

    // A background to compose: the first picture under the panel's
    // "Backgrounds" heading (its warm sunset).
    pointerAway();
    const QImage home = session.picture(main);
    long sx = 0, sy = 0, n = 0;
    for (int y = bar.dividerY + 180; y < bar.dividerY + 280; ++y)
        for (int x = 68; x < 172; ++x) {
            const QRgb c = home.pixel(x, y);
            if (qRed(c) > 200 && qRed(c) - qBlue(c) > 60) sx += x, sy += y, ++n;
        }
    ASSERT_GT(n, 200) << "no background picture found in the panel";
    click(main, int(sx / n), int(sy / n));

    // Two presses on the snapshot button a second apart: two files.
    const std::string folder = session.home() + "/Documents/Velorin/Documents/Pictures";
    const auto snapshots = [&] {
        std::error_code error;
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) count += entry.is_regular_file();
        return count;
    };
    const auto waitForSnapshots = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (snapshots() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
        return snapshots();
    };
    const int snapshotX = width - kSnapshotFromRight;
    const auto firstPress = std::chrono::steady_clock::now();
    const unsigned long tip = popUp(main, snapshotX, toolbar);
    ASSERT_EQ(waitForSnapshots(1), 1u) << app->log();
    EXPECT_NE(tip, 0u) << "no snapshot tip";
    std::this_thread::sleep_until(firstPress + 1s);
    const auto withTip = appWindows();
    EXPECT_NE(std::find(withTip.begin(), withTip.end(), tip), withTip.end()) << "the tip closed by itself";
    click(main, snapshotX, toolbar);
    EXPECT_EQ(waitForSnapshots(2), 2u) << "the second press did not take a snapshot";
    // The press closed the tip; the second snapshot opens it anew.
    EXPECT_TRUE(waitForWindowGone(tip));
    const unsigned long again = waitForNewWindow(withTip);
    EXPECT_NE(again, 0u) << "no tip for the second snapshot";
    if (again) EXPECT_FALSE(session.screenshot(again, "app_snapshot_tip_after_the_second_press").empty());
    // A click on the navigation's empty part closes it.
    click(main, kNavigationX, navigationY(bar, 8));
    if (again) EXPECT_TRUE(waitForWindowGone(again));

    // Ten scenes, each added by a click on the add tile.
    const auto strip = [&](const QImage& p) { return p.copy(scenesStrip(p)); };
    for (int i = 0; i < 10; ++i) {
        pointerAway();
        const QImage before = session.picture(main);
        const QPoint add = addSceneTile(before);
        ASSERT_GE(add.x(), 0) << "no add tile in view after " << i << " scenes";
        click(main, add.x(), add.y());
        pointerAway();
        waitForPicture(main, [&](const QImage& p) { return strip(p) != strip(before); }, 5s);
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_FALSE(session.screenshot(main, "app_scenes_bar_ten_scenes").empty());
    // The wheel up goes back to the first scene, the add tile out of view;
    // down brings it back.
    const auto g = AppSession::geometry(main);
    const QRect area = scenesStrip(session.picture(main));
    const std::string x = std::to_string(g.x + area.center().x()), y = std::to_string(g.y + area.top() + 40);
    const auto wheel = [&](const char* button) {
        AppSession::run({"xdotool", "mousemove", "--sync", x, y, "click", "--repeat", "14", "--delay", "40", button});
        pointerAway();
    };
    wheel("4");
    const QImage start = waitForPicture(main, [](const QImage& p) { return addSceneTile(p).x() < 0; }, 5s);
    EXPECT_LT(addSceneTile(start).x(), 0) << "ten scenes fit the bar: nothing to scroll";
    EXPECT_FALSE(session.screenshot(main, "app_scenes_bar_wheeled_to_the_start").empty());
    wheel("5");
    const QImage end = waitForPicture(main, [](const QImage& p) { return addSceneTile(p).x() >= 0; }, 5s);
    const QPoint add = addSceneTile(end);
    EXPECT_GE(add.x(), 0) << "the wheel did not bring the add tile into view";
    EXPECT_FALSE(session.screenshot(main, "app_scenes_bar_wheeled_to_add_scene").empty());
    if (add.x() >= 0) {
        click(main, add.x(), add.y());
        pointerAway();
        const QImage eleven = waitForPicture(main, [&](const QImage& p) { return strip(p) != strip(end); }, 5s);
        EXPECT_NE(strip(eleven), strip(end)) << "the add tile in view took no click";
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
