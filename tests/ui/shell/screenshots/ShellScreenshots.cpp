// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the shell for people to look at: the main window, its open
// application menu and top-bar menu, a route's stand-in window, and the
// activity dialog's notice of a link no program could open.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

#include "platform/desktop/Desktop.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/Screenshot.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Router.h"
#include "ui/home/HomeView.h"
#include "ui/shell/ActivityView.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/MainWindow.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

class ShellScreenshots : public ShellFixture {
protected:
    void SetUp() override {
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server for screenshots";
        ShellFixture::SetUp();
        window = new ui::MainWindow(new ui::HomeView(model));
        window->move(0, 0);
    }
    ui::MainWindow* window = nullptr;
};

TEST_F(ShellScreenshots, MainWindowAndItsMenus) {
    EXPECT_FALSE(saveScreenshot(window, QStringLiteral("shell_main_window")).isEmpty());

    QMenu* app = window->menuBar()->actions().at(0)->menu();
    app->popup(window->mapToGlobal(QPoint(0, window->menuBar()->height())));
    ASSERT_TRUE(waitUntil([&] { return app->isVisible(); }));
    EXPECT_FALSE(saveScreenshot(app, QStringLiteral("shell_application_menu")).isEmpty());
    app->hide();

    // The top-bar menu as a click on its button opens it.
    QMenu* top = window->contentView()->menu();
    QToolButton* button = window->contentView()->menuButton();
    QRect opened;
    bool saved = false;
    QTimer::singleShot(0, top, [&] {
        if (waitUntil([&] { return top->isVisible(); })) {
            opened = top->geometry();
            saved = !saveScreenshot(top, QStringLiteral("shell_top_menu")).isEmpty();
        }
        top->hide();
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(saved);
    // It hangs below the button and ends at the button's right edge, inside the window.
    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_LE(std::abs(opened.top() - (onScreen.bottom() + 1)), 1) << opened.top();
    EXPECT_LE(std::abs(opened.right() - onScreen.right()), 1) << opened.right() << " " << onScreen.right();
}

TEST_F(ShellScreenshots, StandInWindows) {
    for (const char* id : {"settingview", "aboutview", "youtubeview", "dragcamview"}) {
        QWidget* routed = ui::Router::shared().open(QStringLiteral("Velorin://") + QString::fromLatin1(id));
        ASSERT_TRUE(routed);
        EXPECT_FALSE(saveScreenshot(routed, QStringLiteral("shell_route_") + QString::fromLatin1(id)).isEmpty());
    }
}

// The activity dialog, routed as from outside, after "Try it now" found no
// program to open its link.
TEST_F(ShellScreenshots, ActivityLinkNoProgramCanOpen) {
    const desktop::Programs saved = desktop::programs();
    desktop::setPrograms({"/nonexistent/gdbus", "/nonexistent/xdg-open"});
    QWidget* routed = ui::Router::shared().open(QStringLiteral("Velorin://activityview"));
    ASSERT_TRUE(routed);
    auto* view = routed->findChild<ui::ActivityView*>();
    ASSERT_TRUE(view);
    (void)QTest::qWaitForWindowExposed(routed, 3000);
    QTest::mouseClick(view->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->notice().isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_FALSE(saveScreenshot(routed, QStringLiteral("shell_activity_link_notice")).isEmpty());
    desktop::setPrograms(saved);
    routed->close();
}

}  // namespace
}  // namespace velorin::testing
