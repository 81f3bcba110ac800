// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its minimum size, the top bar with its menu button and
// menu, the controller started as the window comes on screen and stopped as
// it leaves, and the window that only hides when closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/HomeView.h"
#include "ui/shell/CameraOutputNoticeBox.h"
#include "ui/shell/CenteredMenuAction.h"
#include "ui/shell/ContentView.h"
#include "ui/shell/MainWindow.h"

namespace velorin::testing {
namespace {

using ui::ContentView;
using ui::QD_Color;
using ui::Resources;

// Builds the window around a home view but does not show it, so each test chooses the size and the
// moment of showing, and can attach its spies before the controller starts.
class MainWindowTest : public ShellFixture {
protected:
    void SetUp() override {
        // Goes first, because the home view is built on the base fixture's model.
        ShellFixture::SetUp();
        homeView = new ui::HomeView(model);
        window = new ui::MainWindow(homeView);
    }
    ui::HomeView* homeView = nullptr;
    ui::MainWindow* window = nullptr;
};

TEST_F(MainWindowTest, NeverSmallerThanTheHomeViewAndTheTopBar) {
    window->show();
    // Far below the minimum on purpose: Qt holds the size at the window's minimum, which the
    // checks then read.
    window->resize(200, 100);
    QApplication::processEvents();
    EXPECT_GE(window->width(), 1074);
    EXPECT_GE(window->height(), 631);
    EXPECT_GE(window->minimumSizeHint().width(), 1074);
    EXPECT_GE(window->minimumSizeHint().height(), 631);
    // Checked on the home view too, since a window of the right size could still squeeze its
    // content to make room for the bar.
    EXPECT_GE(homeView->width(), ContentView::kHomeMinimumWidth);
    EXPECT_GE(homeView->height(), ContentView::kHomeMinimumHeight);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velorin"));
}

TEST_F(MainWindowTest, TheTopBarIsARowAndADividerWithTheMenuButtonAtItsRightEnd) {
    window->resize(1200, 700);
    window->show();
    QApplication::processEvents();
    ContentView* content = window->contentView();
    auto* bar = content->findChild<QWidget*>(QStringLiteral("topBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->height(), ContentView::kBarHeight + ContentView::kDividerHeight);
    EXPECT_EQ(bar->width(), content->width());
    // The home view begins exactly where the bar ends, with neither a gap nor an overlap.
    EXPECT_EQ(homeView->y(), bar->height());

    QToolButton* button = content->menuButton();
    EXPECT_EQ(button->width(), 24);
    // Mapped into the bar, because x() alone would be relative to the button's direct parent.
    const QPoint buttonInBar = button->mapTo(bar, QPoint(0, 0));
    // The gap at the right: in a bar 1200 wide the 24 wide button must start at 1168, as 1200 -
    // (1168 + 24) = 8.
    EXPECT_EQ(bar->width() - (buttonInBar.x() + button->width()), 8);
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);

    const QImage picture = grabImage(bar);
    // The bar's own colour left of the button, the divider under it.
    EXPECT_TRUE(near(pixel(picture, {10, 10}), QD_Color::qd_black_1()));
    // Rows count from 0, so row kBarHeight is the first one below the bar's own row, where the
    // divider starts.
    EXPECT_TRUE(near(pixel(picture, {10, ContentView::kBarHeight}), QD_Color::qd_black_3()));
    // The icon is drawn in the brand colour, and nothing else beside it.
    int brand = 0, other = 0;
    // Scans from 20 pixels left of the button to the bar's right edge, and stops above the
    // divider, whose colour would count as something foreign.
    for (int y = 0; y < ContentView::kBarHeight; ++y)
        for (int x = buttonInBar.x() - 20; x < bar->width(); ++x) {
            const QColor c = pixel(picture, {x, y});
            if (near(c, QD_Color::qd_brand(), 40)) ++brand;
            else if (!near(c, QD_Color::qd_black_1(), 40)) ++other;
        }
    EXPECT_GT(brand, 20);
    // Smoothed edges of the icon may match neither colour, so some other pixels are allowed: with
    // 60 brand pixels, up to 29 others pass.
    EXPECT_LT(other, brand / 2) << "something beside the icon: an indicator or a bezel";
}

TEST_F(MainWindowTest, TheTopMenuHoldsSettingThenMyLibraryAndSettingOpensTheSettingsWindow) {
    window->show();
    QApplication::processEvents();
    QMenu* menu = window->contentView()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), Resources::text("setting"));
    EXPECT_EQ(menu->actions().at(1)->text(), Resources::text("my_library"));

    // Click the button; while its menu runs, click the first entry.
    auto* setting = qobject_cast<ui::CenteredMenuAction*>(menu->actions().at(0));
    ASSERT_TRUE(setting);
    bool clicked = false;
    // Queued before the click, because an instant popup runs its menu in an event loop of its own
    // and the click returns after the menu has closed; the timer fires inside that loop.
    QTimer::singleShot(0, menu, [&] {
        // The timer may fire before the menu is on screen, hence the wait. A failed assertion here
        // leaves just the lambda, with clicked still false, so the wait after the click fails as
        // well.
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        QWidget* row = setting->row();
        const QPointF middle(row->width() / 2.0, row->height() / 2.0);
        mousePress(row, middle);
        mouseRelease(row, middle);
        // Set last, so a menu that closed for some other reason does not pass for a click on the
        // entry.
        clicked = true;
    });
    QToolButton* button = window->contentView()->menuButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Both conditions matter: the entry was really clicked, and choosing it closed the menu.
    ASSERT_TRUE(waitUntil([&] { return clicked && !menu->isVisible(); }));
    EXPECT_EQ(windowsOf(QStringLiteral("settingview")), 1);
}

TEST_F(MainWindowTest, ComingOnScreenStartsTheControllerBeforeTheChildrenShowAndClosingStopsIt) {
    // The spies are attached before the first show, so their counts include the very first start.
    QSignalSpy started(homeView, &ui::HomeView::started);
    QSignalSpy stopped(homeView, &ui::HomeView::stopped);
    bool childShownAfterStart = false;
    // The home view's show event comes after the start.
    struct ShowWatch : QObject {
        QSignalSpy* started;
        bool* ok;
        // An event filter sees the event before the home view does, and answering false lets it
        // through unchanged.
        bool eventFilter(QObject*, QEvent* e) override {
            // Written anew at each Show event, so the flag speaks for the first showing, where the
            // count must be exactly 1; it is read before the window is shown a second time.
            if (e->type() == QEvent::Show) *ok = started->count() == 1;
            return false;
        }
    } watch;
    watch.started = &started;
    watch.ok = &childShownAfterStart;
    homeView->installEventFilter(&watch);

    EXPECT_TRUE(model->firstShow());
    window->show();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(childShownAfterStart);
    EXPECT_FALSE(model->firstShow());
    EXPECT_FALSE(model->navigationItems().empty());
    // Showing a visible window sends no new show event, so the controller must not start twice.
    window->show();  // already on screen
    EXPECT_EQ(started.count(), 1);

    // Closing hides it: the controller stops, the window stays for later.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(window->isVisible());
    // Carries out deletions put off with deleteLater() now, so a window that closing had marked
    // for deletion would be missing from the list checked next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(window));

    window->bringToFront();
    EXPECT_TRUE(window->isVisible());
    // Coming back from hidden counts as coming on screen again, so the controller that closing
    // stopped is started a second time.
    EXPECT_EQ(started.count(), 2);
    homeView->removeEventFilter(&watch);
}

TEST_F(MainWindowTest, ACameraNodeNoticeOpensOnePlainTextBoxOverTheWindowThatALaterNoticeRewrites) {
    window->show();
    auto& center = notify::NotificationCenter::defaultCenter();
    // Carries markup on purpose: in a plain text box the tags stay visible as characters, and the
    // text must come back unchanged.
    const std::string first = "<b>Other programs</b> cannot see the camera";
    center.post(NotificationDefines::cameraOutputNotice, first);
    center.post(NotificationDefines::cameraOutputNotice);  // no text: nothing shown for it
    // The box is null until a notice has been handled, so the pointer is tested before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return window->cameraNotice()->box() && window->cameraNotice()->box()->isVisible(); }));
    QMessageBox* box = window->cameraNotice()->box();
    EXPECT_EQ(box->parentWidget(), window);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Velorin IO"));
    EXPECT_EQ(box->text(), QString::fromStdString(first));

    center.post(NotificationDefines::cameraOutputNotice, std::string("the prompt was refused"));
    // Asked of the box found earlier, so this passes when that same box was rewritten, not when
    // another one opened.
    ASSERT_TRUE(waitUntil([&] { return box->text() == QStringLiteral("the prompt was refused"); }));
    EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1);

    // Closed, it goes; the next notice opens a new one.
    box->close();
    // From here on the local pointer is not used again, as the box it named has gone.
    ASSERT_TRUE(waitUntil([&] { return window->cameraNotice()->box() == nullptr; }));
    center.post(NotificationDefines::cameraOutputNotice, first);
    ASSERT_TRUE(waitUntil([&] { return window->cameraNotice()->box() != nullptr; }));
    // A closed box that was merely hidden would still be a child of the window and make this 2.
    EXPECT_EQ(window->findChildren<QMessageBox*>().size(), 1);
}

}  // namespace
}  // namespace velorin::testing
