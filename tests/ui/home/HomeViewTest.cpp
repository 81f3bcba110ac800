// SPDX-License-Identifier: GPL-3.0-or-later
// The home view's layout at the smallest and a large window, the tool column
// following the navigation with each panel made once, and the library
// overlay following showLibary.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>

#include "tests/ui/home/HomeViewFixture.h"
#include "ui/home/ScenesBar.h"
#include "ui/library/LibraryView.h"
#include "ui/library/LibraryButton.h"
#include "ui/home/NavigationColumn.h"
#include "ui/widgets/ComingSoonPanel.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

class HomeViewTest : public HomeViewFixture {};

QRect inHome(QWidget* home, QWidget* w) { return QRect(w->mapTo(home, QPoint(0, 0)), w->size()); }

TEST_F(HomeViewTest, ColumnsAndStripsKeepTheirSizesAndTheCanvasTakesTheRest) {
    for (QSize size : {QSize(1074, 602), QSize(1600, 1000)}) {
        showAndStart(size);
        ASSERT_EQ(home->size(), size);
        const QRect nav = inHome(home.get(), home->navigation());
        const QRect tools = inHome(home.get(), home->toolColumn());
        const QRect toolbar = inHome(home.get(), home->toolbarStrip());
        const QRect canvasRect = inHome(home.get(), canvas());
        const QRect scenes = inHome(home.get(), home->scenesStrip());
        EXPECT_EQ(nav, QRect(0, 0, 68, size.height()));
        EXPECT_EQ(tools, QRect(68, 0, 208, size.height()));
        EXPECT_EQ(toolbar, QRect(276, 0, size.width() - 276, 52));
        EXPECT_EQ(canvasRect, QRect(276, 52, size.width() - 276, size.height() - 52 - 120));
        EXPECT_EQ(scenes, QRect(276, size.height() - 120, size.width() - 276, 120));
        // The controller measures the camera box against the canvas's picture
        // box: the frame's shape, as large as the canvas allows, centred.
        const QRectF box = canvas()->pictureBox();
        EXPECT_EQ(model->visioWidth(), box.width());
        EXPECT_EQ(model->visioHeight(), box.height());
        EXPECT_NEAR(box.width() / box.height(), model->frameSize().width / model->frameSize().height,
                    1.0 / box.height());
        EXPECT_TRUE(box.width() == canvasRect.width() || box.height() == canvasRect.height());
        EXPECT_NEAR(box.center().x(), canvasRect.width() / 2.0, 1);
        EXPECT_NEAR(box.center().y(), canvasRect.height() / 2.0, 1);
    }
}

TEST_F(HomeViewTest, TheToolColumnFollowsTheNavigationWithEachPanelMadeOnce) {
    showAndStart();
    auto* column = home->toolColumn();
    QWidget* background = home->toolPanel(NavType::background);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(column->currentWidget(), background);
    EXPECT_EQ(home->toolPanel(NavType::effect), background);

    const auto& buttons = home->navigation()->buttons();
    ASSERT_EQ(buttons.size(), 6u);
    // The controller's order: background, filter, brand, adjust, vr, ar.
    const NavType order[] = {NavType::background, NavType::filter, NavType::brand,
                             NavType::adjust,     NavType::vr,     NavType::ar};
    std::map<NavType, QWidget*> seen;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QTest::mouseClick(buttons[i], Qt::LeftButton);
            EXPECT_EQ(model->detailToolType(), order[i]);
            QWidget* shown = column->currentWidget();
            EXPECT_EQ(shown, home->toolPanel(order[i]));
            if (round == 0) seen[order[i]] = shown;
            EXPECT_EQ(shown, seen[order[i]]) << "the same panel object every time";
        }
    }
    // The coming-soon panels are the shared ones.
    EXPECT_NE(qobject_cast<ui::VRDetailView*>(home->toolPanel(NavType::vr)), nullptr);
    EXPECT_NE(qobject_cast<ui::ARDetailView*>(home->toolPanel(NavType::ar)), nullptr);

    // A click on the selected entry clears its highlight and keeps its panel.
    QWidget* ar = column->currentWidget();
    ASSERT_TRUE(model->navigationItems().back()->selected());
    QTest::mouseClick(buttons.back(), Qt::LeftButton);
    EXPECT_FALSE(model->navigationItems().back()->selected());
    EXPECT_EQ(column->currentWidget(), ar);

    // The effect kind shows the background page.
    model->setDetailToolType(NavType::effect);
    EXPECT_EQ(column->currentWidget(), background);
}

TEST_F(HomeViewTest, TheLibraryLiesOverEverythingExactlyWhileShowLibaryHolds) {
    showAndStart();
    auto* library = qobject_cast<ui::LibraryView*>(home->libraryView());
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(library->isVisible());
    model->setShowLibary(true);
    EXPECT_TRUE(library->isVisible());
    EXPECT_EQ(library->geometry(), home->rect());
    EXPECT_EQ(home->childAt(home->rect().center()), library->childAt(library->rect().center())
                                                        ? library->childAt(library->rect().center())
                                                        : library);
    home->resize(1300, 800);
    QApplication::processEvents();
    EXPECT_EQ(library->geometry(), home->rect());
    model->setShowLibary(false);
    EXPECT_FALSE(library->isVisible());
    // Made once, like the panels; its back button closes it.
    model->setShowLibary(true);
    EXPECT_EQ(home->libraryView(), library);
    QTest::mouseClick(library->backButton(), Qt::LeftButton);
    EXPECT_FALSE(model->showLibary());
    EXPECT_FALSE(library->isVisible());
}

}  // namespace
}  // namespace velorin::testing
