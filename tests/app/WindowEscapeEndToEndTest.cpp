// SPDX-License-Identifier: GPL-3.0-or-later
// Escape in the running application, under Xvfb with openbox: each add
// dialog of the background panel's Add menu closes on Escape with an address
// typed in it, adding nothing; the settings, about, update, online
// backgrounds and window picker windows close on Escape.
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

class WindowEscape : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
};

TEST_F(WindowEscape, EscapeClosesEachAddDialogAndAddsNothing) {
    const struct {
        AddEntry entry;
        const char* titleKey;
    } dialogs[] = {{youtube, "YoutubeView"}, {onlineVideo, "OnlineVideoView"}, {webPage, "WebBrowserBackgroundView"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.titleKey);
        const QImage before = stillPicture(main);
        const std::string address = std::string("https://escape.example/") + d.titleKey;
        ASSERT_NO_FATAL_FAILURE(chooseFromAddMenu(main, d.entry));
        const auto windows = AppSession::waitForWindows(exactly(title(d.titleKey)), 1);
        ASSERT_EQ(windows.size(), 1u) << app->log();
        const unsigned long dialog = windows.front();
        ASSERT_TRUE(AppSession::activate(dialog));
        // The address field across the dialog's middle.
        clickAt(dialog, 214, 193);
        ASSERT_TRUE(AppSession::run({"xdotool", "type", "--delay", "10", address}).succeeded());
        // Typed: the add button turns the brand colour.
        waitForPicture(dialog, [](const QImage& p) { return centreOf(p, kBrand, 6).x() >= 0; });
        // The pointer off the windows, so the preview below shows no hover.
        pointerAway();
        ASSERT_TRUE(AppSession::key("Escape"));
        EXPECT_TRUE(waitForWindowGone(dialog)) << "Escape left the dialog open";
        // Nothing added: the panel lists nothing new and the preview shows
        // what it showed. What is looked at is the picture once it has
        // settled: the place the dialog left can be unpainted for a moment.
        waitForPicture(main, [&](const QImage& p) { return p != before; }, 2s);
        const QImage after = stillPicture(main);
        QRect changed;
        for (int y = 0; y < std::min(after.height(), before.height()); ++y)
            for (int x = 0; x < std::min(after.width(), before.width()); ++x)
                if (after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        EXPECT_TRUE(after.size() == before.size() && changed.isEmpty())
            << "the main window changed after Escape at " << changed.x() << "," << changed.y() << " "
            << changed.width() << "x" << changed.height();
        if (!changed.isEmpty()) {
            before.save(QString::fromStdString(std::string(VELORIN_BINARY_DIR) + "/screenshots/app_escape_before.png"));
            after.save(QString::fromStdString(std::string(VELORIN_BINARY_DIR) + "/screenshots/app_escape_after.png"));
        }
    }
    EXPECT_TRUE(app->running());
}

// Each window the person opens from the application menu or the background
// panel's add menu closes on Escape, with the application going on.
TEST_F(WindowEscape, EscapeClosesAboutCheckForUpdatesOnlineBackgroundsAndTheWindowPicker) {
    // The application menu's item `index` (from 0), chosen by keyboard.
    const auto fromAppMenu = [&](int index) {
        return [this, index] {
            pointerAway();
            const auto before = appWindows();
            clickAt(main, 24, (bar.dividerY - 28) / 2);
            ASSERT_NE(waitForNewWindow(before), 0u) << "the application menu did not open";
            for (int i = 0; i <= index; ++i) AppSession::key("Down");
            AppSession::key("Return");
        };
    };
    const auto fromAddMenu = [&](AddEntry entry) { return [this, entry] { chooseFromAddMenu(main, entry); }; };
    const struct {
        const char* titleKey;
        std::function<void()> open;
    } windows[] = {
        {"AboutView", fromAppMenu(0)},
        {"UpdateView", fromAppMenu(1)},
        {"WebBg", fromAddMenu(onlineBackground)},
        {"AppScreenView", fromAddMenu(appScreen)},
        // The movie Preview of My Library belongs here too.
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.titleKey);
        ASSERT_NO_FATAL_FAILURE(w.open());
        const auto ids = AppSession::waitForWindows(exactly(title(w.titleKey)), 1);
        ASSERT_EQ(ids.size(), 1u) << app->log();
        ASSERT_TRUE(AppSession::activate(ids.front()));
        pointerAway();
        ASSERT_TRUE(AppSession::key("Escape"));
        EXPECT_TRUE(waitForWindowGone(ids.front())) << "Escape left the window open";
    }
    EXPECT_TRUE(app->running());
}

TEST_F(WindowEscape, EscapeClosesTheSettingsWindow) {
    EXPECT_NE(chooseFromTopMenu(main, bar, settingsEntry), 0u);
    const auto ids = AppSession::waitForWindows(exactly(title("SettingView")), 1);
    ASSERT_EQ(ids.size(), 1u) << app->log();
    ASSERT_TRUE(AppSession::activate(ids.front()));
    ASSERT_TRUE(AppSession::key("Escape"));
    EXPECT_TRUE(waitForWindowGone(ids.front())) << "Escape left the settings window open";
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
