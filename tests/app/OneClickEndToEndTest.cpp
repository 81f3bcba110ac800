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
//   ordinary wheel brings "Add Scene" into view;
// - another program's window kept above ours, over the record button: with
//   a menu open, a click on it only closes the menu (nothing records, and
//   the other window stays on top), while a click beside the menu on our
//   own control still acts.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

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

// In the settings window: the "Recording" entry of the navigation column
// and the page's column.
const QPoint kRecordingEntry(60, 109);
constexpr int kSettingsPageX = 173;

// A window of another program that the window manager keeps above all
// others (as video calls and sticky notes ask), filled with magenta: a Tk
// window with its "-topmost" attribute.
class KeptAboveWindow {
public:
    static constexpr const char* kTitle = "Kept above";
    static inline const QRgb kColour = qRgb(0xFF, 0x00, 0xFF);

    KeptAboveWindow(int width, int height) {
        const std::string script = "import sys, tkinter\n"
                                   "root = tkinter.Tk()\n"
                                   "root.title(sys.argv[1])\n"
                                   "root.geometry(sys.argv[2])\n"
                                   "root.configure(background='#ff00ff')\n"
                                   "root.attributes('-topmost', True)\n"
                                   "root.mainloop()\n";
        pid_ = spawnProgram(
            {"/usr/bin/python3", "-c", script, kTitle, std::to_string(width) + "x" + std::to_string(height)});
    }
    ~KeptAboveWindow() { stopProgram(pid_); }

    // Its window once it is on screen; 0 when none came.
    unsigned long wait() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            for (unsigned long id : AppSession::windows(exactly(kTitle)))
                if (stackingPlace(id) >= 0) return id;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

    // The window's place in the window manager's stacking order, bottom
    // first; -1 when it does not manage it.
    static int stackingPlace(unsigned long id) {
        const std::string list = AppSession::run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).out;
        const std::regex hex("0x[0-9a-f]+");
        int place = 0;
        for (auto it = std::sregex_iterator(list.begin(), list.end(), hex); it != std::sregex_iterator(); ++it, ++place)
            if (std::stoul(it->str(), nullptr, 16) == id) return place;
        return -1;
    }

private:
    pid_t pid_ = -1;
};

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
    // Opens the menu bar's Help menu; its window (0 when it did not open).
    unsigned long openHelp(unsigned long main, const TopBar& bar) {
        const auto titles =
            runs(session.picture(main), QRect(0, 0, 400, bar.dividerY - 28), Qt::Horizontal, 8, bright);
        EXPECT_GE(titles.size(), 3u) << "no menu bar titles found";
        return titles.size() < 3 ? 0 : popUp(main, titles[2].centre(), (bar.dividerY - 28) / 2);
    }
    static bool backgroundPanel(const QImage& p) { return addButtonCentre(p).x() >= 0; }
    // Starts the application in the screen's corner and waits for its first
    // panel, the background panel.
    void startAtTheBackgroundPanel(std::unique_ptr<AppProcess>& app, unsigned long& main, TopBar& bar) {
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        pointerAway();
        ASSERT_TRUE(backgroundPanel(waitForPicture(main, backgroundPanel))) << "the background panel shows first";
    }
};

TEST_F(OneClickEndToEnd, OneClickBesideAnOpenMenuOrChoiceBoxClosesItAndActsThere) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startAtTheBackgroundPanel(app, main, bar));

    // The menu bar's Help menu, then the navigation's Filter entry.
    const unsigned long help = openHelp(main, bar);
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

TEST_F(OneClickEndToEnd, AClickOnAnotherProgramsWindowOverOursOnlyClosesTheOpenMenu) {
    ASSERT_TRUE(AppSession::run({"/usr/bin/python3", "-c", "import tkinter"}).succeeded())
        << "python3-tk is missing";
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startAtTheBackgroundPanel(app, main, bar));
    const QPoint record = recordButtonCentre(session.picture(main), bar);
    ASSERT_GE(record.x(), 0) << "no record button found";
    const auto g = AppSession::geometry(main);
    const QPoint onRecord(g.x + record.x(), g.y + record.y());

    // The other program's window over the record button, above ours.
    const KeptAboveWindow other(120, 60);
    const unsigned long cover = other.wait();
    ASSERT_NE(cover, 0u) << "the other program's window did not come";
    ASSERT_TRUE(AppSession::move(cover, onRecord.x() - 60, onRecord.y() - 30));
    const auto c = AppSession::geometry(cover);
    ASSERT_TRUE(QRect(c.x, c.y, c.width, c.height).contains(onRecord)) << "it does not cover the record button";
    ASSERT_TRUE(AppSession::activate(main));
    const auto coveredShown = [&] {
        const QImage screen = session.picture(XDefaultRootWindow(session.x().display()));
        return near(screen.pixel(onRecord), KeptAboveWindow::kColour, 8);
    };
    ASSERT_TRUE(test::eventually(coveredShown, 5s)) << "our window is over the other one";

    // The Help menu open, a click on the other window where it covers the
    // record button: the menu closes, and that is all.
    const unsigned long help = openHelp(main, bar);
    ASSERT_NE(help, 0u) << "the Help menu did not open";
    pointerAway();
    ASSERT_TRUE(AppSession::click(onRecord.x(), onRecord.y()));
    EXPECT_TRUE(waitForWindowGone(help)) << "the Help menu stayed open";
    EXPECT_FALSE(session.screenshot(XDefaultRootWindow(session.x().display()),
                                    "app_kept_above_window_clicked_with_the_help_menu_open")
                     .empty());

    // A click beside the open menu on our own control still acts in the
    // same click; the clicks before it have been handled by then.
    const unsigned long again = openHelp(main, bar);
    ASSERT_NE(again, 0u) << "the Help menu did not open again";
    click(main, kNavigationX, navigationY(bar, 1));
    EXPECT_TRUE(waitForWindowGone(again)) << "the Help menu stayed open";
    pointerAway();
    const QImage filters = waitForPicture(main, [&](const QImage& p) { return !backgroundPanel(p); }, 5s);
    EXPECT_FALSE(backgroundPanel(filters)) << "the click beside the menu did not choose the filter panel";

    EXPECT_LT(recordingTimeCentre(filters, bar).x(), 0) << "the toolbar records";
    EXPECT_EQ(app->log().find("Start record"), std::string::npos) << app->log();
    EXPECT_TRUE(coveredShown()) << "our window came over the other one";
    EXPECT_GT(KeptAboveWindow::stackingPlace(cover), KeptAboveWindow::stackingPlace(main))
        << "our window is stacked over the other one";
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
