// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "home/HomeViewModel.h"
#include "tests/ui/support/NavigationModel.h"
#include "tests/ui/support/PaintCounter.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/home/NavigationColumn.h"
#include "ui/widgets/QDButton.h"

using namespace velorin;
using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// Whether `area` draws strokes in `colour`: more than a few pixels of it,
// which the blended edges of a stroke in another colour do not give.
bool shows(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, so both
    // loops run to them inclusively. A 44 pixel button at x 12 is scanned from 12 to 55.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += near(pixel(image, {x, y}), colour, 3) ? 1 : 0;
    return n > 12;
}

// Each test gets its own model and a shown column over it. The tests pair items()[i] with
// column->buttons()[i], so both lists must keep the same order.
class NavigationColumnTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = navigationModel();
        column = std::make_unique<NavigationColumn>(model);
        // The column stands alone with no layout around it, so its size is set by hand. The last
        // of six buttons ends at 16 + 5 * 52 + 44 = 320, well inside the 602 height.
        column->resize(NavigationColumn::kWidth, 602);
        column->show();
    }

    const NavigationList& items() const { return model->navigationItems(); }
    // Counts instead of looking for one entry, because none selected and two selected are both
    // states these tests reach.
    int selectedCount() const {
        int n = 0;
        for (const auto& item : items()) n += item->selected() ? 1 : 0;
        return n;
    }

    // One spy per entry on the writes of its `selected`.
    std::vector<std::unique_ptr<QSignalSpy>> spyOnSelections() const {
        // A QSignalSpy cannot be copied, hence the pointers. A spy counts only from its creation,
        // so set up the selection first and take the spies just before the click under test.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& item : items())
            spies.push_back(std::make_unique<QSignalSpy>(item.get(), &NavigationItem::selectedChanged));
        return spies;
    }

    // Declared before the column, so it is destroyed after it.
    HomeViewModelRef model;
    std::unique_ptr<NavigationColumn> column;
};

TEST_F(NavigationColumnTest, SixButtonsOf44Spaced52FromTheTopWithLocalizedTipsAndPictures) {
    EXPECT_EQ(column->width(), 68);
    const auto& buttons = column->buttons();
    ASSERT_EQ(buttons.size(), 6u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The 12 on the left leaves 12 on the right of the 68 wide column (12 + 44 + 12), and a
        // step of 52 leaves 8 between buttons. Entry 5 starts at 16 + 260 = 276.
        EXPECT_EQ(buttons[i]->geometry(), QRect(12, 16 + 52 * int(i), 44, 44)) << i;
        const QString tip = Resources::text(items()[i]->tip());
        EXPECT_EQ(buttons[i]->toolTip(), tip);
        EXPECT_NE(tip, QString::fromStdString(items()[i]->tip())) << "a tip without a text";
        for (const std::string& image : {items()[i]->imageKey(), items()[i]->imageKeyHovered(),
                                         items()[i]->imageKeySelected()})
            EXPECT_TRUE(Resources::hasAsset(image)) << image;
    }
}

TEST_F(NavigationColumnTest, TheThreeLooksShowOnTheirBackgrounds) {
    const auto& buttons = column->buttons();
    const QColor normalGlyph = QD_Color::qd_white_1(), hoverGlyph = QD_Color::qd_white(),
                 selectedGlyph = QD_Color::qd_brand();
    // The whole column is grabbed, so a button's geometry, which is in column coordinates, indexes
    // the picture directly.
    auto look = [&](int i) {
        const QImage image = grabImage(column.get());
        return std::make_pair(image, buttons[std::size_t(i)]->geometry());
    };

    // Entry 0 is selected, entry 1 plain, then hovered.
    auto [image, r0] = look(0);
    // Half way down the 44 high button and one pixel in from its left edge: past the rounded
    // corners and clear of the glyph, so only the fill is read.
    EXPECT_TRUE(near(pixel(image, r0.topLeft() + QPoint(1, 22)), QD_Color::qd_black_2()));
    EXPECT_TRUE(near(pixel(image, r0.topLeft()), QD_Color::qd_black_1())) << "corners are rounded";
    EXPECT_TRUE(shows(image, r0, selectedGlyph));
    EXPECT_FALSE(shows(image, r0, normalGlyph));

    const QRect r1 = buttons[1]->geometry();
    // A plain entry's fill is the same colour as the column, unlike the selected and hovered
    // fills.
    EXPECT_TRUE(near(pixel(image, r1.topLeft() + QPoint(1, 22)), QD_Color::qd_black_1()));
    EXPECT_TRUE(shows(image, r1, normalGlyph));
    EXPECT_FALSE(shows(image, r1, hoverGlyph));

    mouseEnter(buttons[1], {20, 20});
    // A grab is a still picture, so it must be taken again after the hover. The rectangles stay
    // valid because the buttons do not move.
    image = grabImage(column.get());
    EXPECT_TRUE(near(pixel(image, r1.topLeft() + QPoint(1, 22)), QD_Color::qd_black_2()));
    EXPECT_TRUE(shows(image, r1, hoverGlyph));
    EXPECT_FALSE(shows(image, r1, normalGlyph));

    // A selected entry keeps its selected look under the pointer.
    mouseEnter(buttons[0], {20, 20});
    image = grabImage(column.get());
    EXPECT_TRUE(shows(image, r0, selectedGlyph));
    EXPECT_FALSE(shows(image, r0, hoverGlyph));
}

TEST_F(NavigationColumnTest, ClickingTheSelectedEntryClearsItAndKeepsItsPanel) {
    const auto writes = spyOnSelections();
    QSignalSpy panel(model.get(), &HomeViewModel::detailToolTypeChanged);

    QTest::mouseClick(column->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(selectedCount(), 0);
    // The click announces the tool type once even though it only clears the highlight; the type
    // itself reads background afterwards.
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(model->detailToolType(), NavType::background);
    EXPECT_EQ(writes[0]->count(), 1);
    for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(writes[i]->count(), 0) << "false entries not written";

    // From no selection, another entry becomes the only one.
    QTest::mouseClick(column->buttons()[2], Qt::LeftButton);
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_TRUE(items()[2]->selected());
    EXPECT_EQ(model->detailToolType(), NavType::brand);
    // Still the one write from the first click: entry 0 was already false, so the second click
    // left it alone.
    EXPECT_EQ(writes[0]->count(), 1);
    EXPECT_EQ(writes[2]->count(), 1);
}

TEST_F(NavigationColumnTest, ClickingAnotherEntryLeavesExactlyThatOne) {
    // Done before the spies exist, so this write is not counted. Entry 0 is selected from the
    // start.
    items()[4]->setSelected(true);  // two selected before the click
    const auto writes = spyOnSelections();
    QSignalSpy panel(model.get(), &HomeViewModel::detailToolTypeChanged);

    QTest::mouseClick(column->buttons()[3], Qt::LeftButton);
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_TRUE(items()[3]->selected());
    EXPECT_EQ(model->detailToolType(), NavType::adjust);
    EXPECT_EQ(panel.count(), 1);
    // Entries 0 and 4 are cleared and entry 3 is set, one write each; 1, 2 and 5 were already
    // false and get none.
    const int expected[] = {1, 0, 0, 1, 1, 0};
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i]->count(), expected[i]) << i;
}

TEST_F(NavigationColumnTest, APublishedListRebuildsAndASelectionRepaintsItsButton) {
    PaintCounter counter;
    for (QDButton* b : column->buttons()) b->installEventFilter(&counter);
    column->installEventFilter(&counter);
    // The first paints must be over before the counts are cleared, or they would pass for repaints
    // caused by the selection.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    QApplication::processEvents();
    counter.paints.clear();

    // Index 5, the last of the six entries.
    QDButton* fifth = column->buttons()[5];
    items()[5]->setSelected(true);
    // Qt delivers the repaint through the event loop, so it is waited for; the zero counts below
    // are read only after it has come.
    ASSERT_TRUE(waitUntil([&] { return counter.paints[fifth] > 0; }));
    for (QDButton* b : column->buttons()) {
        if (b != fifth) {
            EXPECT_EQ(counter.paints[b], 0);
        }
    }
    EXPECT_EQ(counter.paints[column.get()], 0) << "the opaque buttons leave the column unpainted";

    // The first two entries, background and filter. From the next line on the column has other
    // buttons, so read them through buttons() again and do not use `fifth`.
    NavigationList two(items().begin(), items().begin() + 2);
    model->setNavigationItems(two);
    ASSERT_EQ(column->buttons().size(), 2u);
    EXPECT_EQ(column->buttons()[1]->toolTip(), Resources::text("nav_filter_tip"));
    // An empty list is valid and leaves no buttons.
    model->setNavigationItems({});
    EXPECT_TRUE(column->buttons().empty());
}

}  // namespace
