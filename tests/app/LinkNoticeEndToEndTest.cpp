// SPDX-License-Identifier: GPL-3.0-or-later
// The running application on a computer with no program to open links and
// files (its PATH holds no xdg-open, no gdbus, no browser): Help › Velorin
// Help says so in a notice under the Help menu's title, with the address,
// where before only the log said it.

#include "tests/app/AppEndToEnd.h"
#include "tests/app/ScopedVariable.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

class LinkNotice : public AppEndToEnd {};

TEST_F(LinkNotice, HelpThatNoProgramOpensSaysSoUnderTheMenu) {
    const std::string bin = session.home() + "/empty-bin";
    fs::create_directories(bin);
    std::unique_ptr<AppProcess> app;
    {
        // The application alone gets the PATH with nothing in it; the test's
        // own tools keep theirs.
        ScopedVariable path("PATH", bin);
        app = session.launch();
    }
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(mainInTheCorner(*app, main, bar));

    // The menu bar's third title, "Help", and its one entry.
    const QImage window = session.picture(main);
    const int titleRow = (bar.dividerY - 28) / 2;
    std::vector<int> titles;  // the left edges of the titles' words
    bool inWord = false;
    int gapRun = 0;
    for (int x = 0; x < 400; ++x) {
        bool drawn = false;
        for (int y = 0; y < bar.dividerY - 28 && !drawn; ++y) drawn = qGray(window.pixel(x, y)) > 120;
        gapRun = drawn ? 0 : gapRun + 1;
        if (drawn && !inWord) titles.push_back(x);
        inWord = drawn || (inWord && gapRun < 8);
    }
    ASSERT_GE(titles.size(), 3u) << "no menu bar titles found";
    pointerAway();
    auto before = appWindows();
    clickAt(main, titles[2] + 10, titleRow);
    const unsigned long menu = waitForNewWindow(before);
    ASSERT_NE(menu, 0u) << "the Help menu did not open";
    AppSession::key("Down");
    before = appWindows();
    AppSession::key("Return");

    const std::string address = title("help_url");
    EXPECT_TRUE(app->waitForLog("Desktop: no program could open " + address)) << app->log();
    unsigned long notice = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (notice == 0 && std::chrono::steady_clock::now() < deadline) {
        for (unsigned long id : appWindows())
            if (id != menu && std::find(before.begin(), before.end(), id) == before.end()) notice = id;
        if (notice == 0) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(notice, 0u) << "nothing said in the window";
    std::this_thread::sleep_for(150ms);  // its first paint
    // Under the Help title, on qd_black_2, with lines of text.
    const auto where = AppSession::geometry(notice);
    const auto mainAt = AppSession::geometry(main);
    EXPECT_LE(std::abs(where.y - (mainAt.y + titleRow + 10)), 40) << "the notice is not under the menu's title";
    const QImage shown = session.picture(notice);
    EXPECT_TRUE(near(shown.pixel(4, 4), kMenuBackground, 4));
    EXPECT_GT(pixelsNear(shown, qRgb(0xA8, 0xAB, 0xB3), 40, shown.rect()), 100) << "the notice holds no words";
    EXPECT_GE(shown.height(), 50) << "the address is not on a line of its own";
    EXPECT_FALSE(session.screenshot(notice, "app_link_notice_help").empty());
    // The screen, the notice over the main window.
    EXPECT_FALSE(session.screenshot(XDefaultRootWindow(session.x().display()), "app_link_notice_help_screen").empty());
    AppSession::key("Escape");
    EXPECT_TRUE(waitForWindowGone(notice));
}

}  // namespace
}  // namespace velorin::testing
