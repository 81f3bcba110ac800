// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel offscreen: the 18 rows of the grid, rings of the looks,
// the original cell's two click areas and its icon under the pointer, the
// names as they stand, and the list over removal and showing.
#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "tests/ui/support/UiTestSupport.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/tools/FilterToolView.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

using ui::CellGrid;
using ui::FilterToolView;

// Records which operation each click ran.
struct CallLog : FilterViewModel {
    using FilterViewModel::FilterViewModel;
    // Entries stand in the order of the clicks, so a test can compare a whole sequence.
    std::vector<std::string> calls;
    // Logs first and then runs the real operation, so the selection and the rings behave as they
    // would without the log.
    void clearSelection() override {
        calls.push_back("clearSelection");
        FilterViewModel::clearSelection();
    }
    // An item without a name is logged as original.
    void selectFilter(const FilterItemRef& item) override {
        calls.push_back("selectFilter " + item->name().value_or("original"));
        FilterViewModel::selectFilter(item);
    }
};

// Shows the filter panel over a logging model and turns cell indexes into points on the grid. The
// mouse helpers send events to the grid itself, so the points are in its coordinates. The column
// is declared after the model and owns the view, so the view is deleted first.
class FilterToolViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::fillBackground(&column, ui::QD_Color::qd_black_1());
        view = new FilterToolView(&model, &column);
        column.resize(208, 700);
        view->resize(208, 700);
        column.show();
        drainMain();
        // The grid takes its height from the looks the showing listed.
        ASSERT_TRUE(waitUntil([&] { return grid()->height() >= grid()->heightForWidth(grid()->width()); }));
    }
    CellGrid* grid() const { return view->grid(); }
    // The middle of a cell's picture area, 28 below its top. In a cell 80 high this is well clear
    // of the caption point at 68, so the two hit different click areas.
    QPointF picture(int index) const {
        const QRectF cell = grid()->cellRect(index);
        return {cell.center().x(), cell.top() + 28};
    }
    QPointF caption(int index) const {
        const QRectF cell = grid()->cellRect(index);
        return {cell.center().x(), cell.top() + 68};
    }
    // Samples the middle of the cell's top edge, one pixel down, where a ring would cross it.
    bool ringed(int index) {
        const QRectF cell = grid()->cellRect(index);
        return near(pixel(grabImage(grid()), QPoint(int(cell.center().x()), int(cell.top()) + 1)),
                    ui::QD_Color::qd_brand(), 30);
    }
    void click(QPointF point) {
        mousePress(grid(), point);
        mouseRelease(grid(), point);
    }

    OwnAdjustService own;
    CallLog model{own.service};
    QWidget column;
    FilterToolView* view = nullptr;
};

TEST_F(FilterToolViewTest, EighteenRowsOfTwoWithTheOriginalFirst) {
    ASSERT_EQ(grid()->count(), 36);
    // 18 rows of 80 with 17 gaps of 4 make 1508. The last cell, 35, is in row 17 and starts at 17
    // x 84 = 1428, and 1428 + 80 is 1508 again.
    EXPECT_EQ(grid()->heightForWidth(208), 18 * 80 + 17 * 4);
    EXPECT_EQ(grid()->cellRect(0).top(), 0);
    EXPECT_LT(grid()->cellRect(0).left(), grid()->cellRect(1).left());
    EXPECT_EQ(grid()->cellRect(0).top(), grid()->cellRect(1).top());
    EXPECT_EQ(grid()->cellRect(35).top(), 17 * 84);
    EXPECT_TRUE(model.filterItems()[0]->original);
}

TEST_F(FilterToolViewTest, RingsWhileChosenOrUnderThePointerNeverOnTheOriginal) {
    EXPECT_FALSE(ringed(1));
    // A move without a button is plain hovering.
    mouseMove(grid(), picture(1), Qt::NoButton);
    EXPECT_TRUE(ringed(1));
    mouseMove(grid(), picture(0), Qt::NoButton);
    EXPECT_FALSE(ringed(1));
    EXPECT_FALSE(ringed(0));
    click(picture(3));
    EXPECT_EQ(model.calls.back(), "selectFilter Zed");
    // With the pointer gone, the ring that remains can only come from the selection.
    mouseLeave(grid());
    EXPECT_TRUE(ringed(3));
    // Selected directly on the item, to show that even a chosen original gets no ring.
    model.filterItems()[0]->setSelected(true);
    EXPECT_FALSE(ringed(0)) << "the original cell has no ring";
}

TEST_F(FilterToolViewTest, TheOriginalsPictureClearsAndItsCaptionChooses) {
    // A look is chosen first, so that the click on the original's picture has something to clear.
    // The caption of the same cell then goes through selectFilter instead.
    click(picture(2));
    click(picture(0));
    click(caption(0));
    EXPECT_EQ(model.calls,
              (std::vector<std::string>{"selectFilter Pitaya", "clearSelection", "selectFilter original"}));
    // Its icon lightens while the pointer is over the picture.
    const QRect box = QRectF(picture(0) - QPointF(11, 11), QSizeF(22, 22)).toRect();
    // The icon covers only part of the square, so its brightness is taken as the lightest pixel
    // found there.
    auto brightest = [&] {
        const QImage image = grabImage(grid());
        int best = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) best = std::max(best, image.pixelColor(x, y).lightness());
        return best;
    };
    const int rest = brightest();
    mouseMove(grid(), picture(0), Qt::NoButton);
    EXPECT_GT(brightest(), rest + 40);
    // 255 is the top of the lightness scale, so the icon is fully white under the pointer.
    EXPECT_EQ(brightest(), 255) << "qd_white";
}

TEST_F(FilterToolViewTest, NamesStandAsTheyAreAndTheListFollowsShowing) {
    EXPECT_EQ(*model.filterItems()[1]->name(), "Fusion");
    EXPECT_EQ(ui::Resources::text("original").toStdString(), "Original");
    // Hiding empties the model's list as well as the grid. Without that, showing again would
    // append to the old list and give 72 cells.
    view->hide();
    EXPECT_EQ(grid()->count(), 0);
    EXPECT_TRUE(model.filterItems().empty());
    view->show();
    // Read without draining the main queue, so showing fills the list before it returns.
    EXPECT_EQ(grid()->count(), 36) << "once, not twice";
}

TEST_F(FilterToolViewTest, PreviewsArriveInTheirCells) {
    // A cell shows its dark fill until its preview is ready. The wait ends once the picture's
    // centre differs from that fill.
    EXPECT_TRUE(waitUntil(
        [&] { return !near(pixel(grabImage(grid()), picture(1).toPoint()), ui::QD_Color::qd_black_3(), 3); }, 5000));
    // Decoding must stay off the thread that runs the test, which is also the one that draws the
    // panel.
    for (const auto& thread : view->thumbnails().decodeThreads()) EXPECT_NE(thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace velorin::testing
