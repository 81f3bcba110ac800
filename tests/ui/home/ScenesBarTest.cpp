// SPDX-License-Identifier: GPL-3.0-or-later
// The scenes bar: the add tile, new scenes and their selection ring, the
// thumbnails, the tile menu's rows and its binding to its own scene, the
// reorder by drop with the refusal of drops that no tile of the bar began,
// the row's scrolling by the wheel with the "more" button on the tile under
// the pointer, and the panel that goes with the last scene.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include "tests/ui/home/HomeViewFixture.h"
#include "ui/base/QD_Color.h"
#include "ui/home/SceneCell.h"
#include "ui/home/SceneDragData.h"
#include "ui/home/SceneMenu.h"
#include "ui/home/ScenesBar.h"
#include "ui/pickers/SelectPhoneCamView.h"
#include "ui/widgets/FTextField.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

using ui::QD_Color;
using ui::SceneCell;

class ScenesBarTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        showAndStart();
    }
    ui::ScenesBar* bar() const { return home->scenesBar(); }
    // Adds `n` scenes with the add tile and waits until the row shows them.
    void addScenes(std::size_t n) {
        const std::size_t before = bar()->cells().size();
        for (std::size_t i = 0; i < n; ++i) QTest::mouseClick(bar()->addTile(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return bar()->cells().size() == before + n; }));
        QApplication::processEvents();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& s : model->scenes()) out.push_back(s->addScenes() ? "+" : s->title());
        return out;
    }
    ScenesItemRef sceneAt(std::size_t i) const { return model->scenes().at(i); }
    // A drag carrying `data` entering the cell of `target` and dropped there,
    // as the window system delivers it (the drop goes to the widget that
    // took the enter); answers whether the drop was taken.
    bool dropOn(const ScenesItemRef& target, QMimeData* data) {
        SceneCell* cell = bar()->cellOf(target.get());
        const QPointF at(cell->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(cell, &enter);
        QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(cell, &drop);
        return enter.isAccepted() && drop.isAccepted();
    }
    // The scene's id in the payload of a drag begun by a tile of this bar.
    std::unique_ptr<QMimeData> ownDrag(const ScenesItemRef& dragged) {
        home->setDraggedItem(dragged);
        return std::make_unique<ui::SceneDragData>(bar(), QString::fromStdString(dragged->scenesId()));
    }
};

TEST_F(ScenesBarTest, AddingAndSelectingAScene) {
    EXPECT_TRUE(bar()->cells().empty());
    ASSERT_NE(bar()->addTile(), nullptr);
    EXPECT_TRUE(bar()->addTile()->isVisible());
    addScenes(1);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Scene 1", "+"}));
    SceneCell* cell = bar()->cells().front();
    EXPECT_EQ(cell->titleField()->field()->text(), QStringLiteral("Scene 1"));
    // The add tile stays after the scene.
    EXPECT_LT(cell->x(), bar()->addTile()->x());

    const QPoint ringProbe(1, SceneCell::kRingHeight / 2);
    EXPECT_FALSE(near(pixel(grabImage(cell->tile()), ringProbe), QD_Color::qd_brand()));
    QTest::mouseClick(cell->tile(), Qt::LeftButton);
    EXPECT_TRUE(sceneAt(0)->selected());
    EXPECT_TRUE(near(pixel(grabImage(cell->tile()), ringProbe), QD_Color::qd_brand()));
}

TEST_F(ScenesBarTest, ALongTitleShowsItsBeginningAndTheTitlesShareTheAddTilesLine) {
    addScenes(1);
    SceneCell* cell = bar()->cells().front();
    auto* field = cell->titleField()->field();
    const auto showsItsBeginning = [&] {
        return field->cursorPosition() == 0 && field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < 8;
    };
    sceneAt(0)->setTitle("Morning stand-up with the whole design team");
    QApplication::processEvents();
    ASSERT_GT(QFontMetrics(field->font()).horizontalAdvance(field->text()), field->width()) << "the title fits";
    EXPECT_TRUE(showsItsBeginning()) << field->cursorPosition();
    // Typed at its end, then left: the beginning again.
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, " today");
    EXPECT_EQ(sceneAt(0)->title(), "Morning stand-up with the whole design team today");
    EXPECT_FALSE(showsItsBeginning()) << "the edit shows where it types";
    bar()->addTile()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(showsItsBeginning()) << field->cursorPosition();

    // The first row of text under the scene's picture and under the add
    // tile's box, in the row's picture.
    sceneAt(0)->setTitle("Scene 1");
    QApplication::processEvents();
    QWidget* row = bar()->widget();
    const QImage picture = grabImage(row);
    const auto firstTextRow = [&](QWidget* w) {
        const QRect area(w->mapTo(row, QPoint(0, SceneCell::kRingHeight)),
                         QSize(w->width(), SceneCell::kCellHeight - SceneCell::kRingHeight));
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(picture.pixel(x, y)) > 140) return y;
        return -1;
    };
    const int title = firstTextRow(cell), add = firstTextRow(bar()->addTile());
    ASSERT_GE(title, 0);
    ASSERT_GE(add, 0);
    EXPECT_LE(std::abs(title - add), 1) << "the scene's title at " << title << ", \"Add Scene\" at " << add;
}

TEST_F(ScenesBarTest, TypingInTheTitleFieldRenamesTheSceneAtOnce) {
    addScenes(1);
    auto* field = bar()->cells().front()->titleField()->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "Desk");
    EXPECT_EQ(sceneAt(0)->title(), "Desk");
    field->clear();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Scene"));
}

// Return ends the edit of a title: the field lets the focus go, the title
// keeps what was typed and shows its beginning; Enter on the keypad too.
TEST_F(ScenesBarTest, ReturnEndsTheEditingOfATitle) {
    addScenes(1);
    auto* field = bar()->cells().front()->titleField()->field();
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "the field took no focus";
        field->selectAll();
        QTest::keyClicks(field, "Morning stand-up with the whole design team");
        QTest::keyClick(field, key);
        EXPECT_FALSE(field->hasFocus()) << "still editing";
        EXPECT_EQ(field->cursorPosition(), 0) << "it shows the title's end";
        EXPECT_EQ(sceneAt(0)->title(), "Morning stand-up with the whole design team");
        // Typing no longer goes into the title.
        QTest::keyClicks(home->window(), "x");
        EXPECT_EQ(sceneAt(0)->title(), "Morning stand-up with the whole design team");
    }
}

TEST_F(ScenesBarTest, ThumbnailsAreMirroredLandscapeCroppedPortraitFittedAndTilesStayPut) {
    addScenes(2);
    std::vector<QPoint> places;
    for (SceneCell* c : bar()->cells()) places.push_back(c->pos());
    // Landscape, twice as wide as the picture's shape: filled, both sides cut,
    // mirrored so the right half (blue) shows on the left.
    sceneAt(0)->setFrame(halves({440, 124}, Qt::red, Qt::blue));
    // Portrait: fitted on qd_black, centred across.
    sceneAt(1)->setFrame(halves({62, 124}, Qt::red, Qt::blue));
    QApplication::processEvents();
    const int mid = SceneCell::kRingHeight / 2;
    const QImage landscape = grabImage(bar()->cells()[0]->tile());
    EXPECT_TRUE(near(pixel(landscape, {6, mid}), Qt::blue));
    EXPECT_TRUE(near(pixel(landscape, {108, mid}), Qt::red));
    const QImage portrait = grabImage(bar()->cells()[1]->tile());
    // 62 x 124 fitted into 110 x 62: 31 wide, from x = 2 + 39.5.
    EXPECT_TRUE(near(pixel(portrait, {10, mid}), QD_Color::qd_black()));
    EXPECT_TRUE(near(pixel(portrait, {104, mid}), QD_Color::qd_black()));
    EXPECT_TRUE(near(pixel(portrait, {47, mid}), Qt::blue));
    EXPECT_TRUE(near(pixel(portrait, {67, mid}), Qt::red));

    // Only a new frame repaints the thumbnail's tile.
    SceneCell* first = bar()->cells()[0];
    const int paints = first->tilePaints();
    sceneAt(1)->setFrame(halves({62, 124}, Qt::green, Qt::blue));
    QApplication::processEvents();
    EXPECT_EQ(first->tilePaints(), paints);

    // Selecting moves no tile.
    QTest::mouseClick(bar()->cells()[1]->tile(), Qt::LeftButton);
    QTest::mouseClick(bar()->cells()[0]->tile(), Qt::LeftButton);
    QApplication::processEvents();
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(bar()->cells()[i]->pos(), places[i]);
}

TEST_F(ScenesBarTest, TheTileMenuRowsSetTheirFlagsAndCloseTheMenu) {
    addScenes(1);
    SceneCell* cell = bar()->cells().front();
    const auto scene = sceneAt(0);
    mouseEnter(cell, {10, 10});
    EXPECT_TRUE(scene->showMore());
    EXPECT_TRUE(cell->moreButton()->isVisible());
    QTest::mouseClick(cell->moreButton(), Qt::LeftButton);
    EXPECT_TRUE(scene->showAddSourceList());
    ASSERT_NE(cell->menu(), nullptr);
    ASSERT_TRUE(cell->menu()->isVisible());
    // Above the point (0.84, 0.08) of the cell.
    const QPoint anchor = cell->mapToGlobal(QPoint(int(cell->width() * 0.84), int(cell->height() * 0.08)));
    EXPECT_LE(cell->menu()->geometry().bottom(), anchor.y());
    EXPECT_LE(std::abs(cell->menu()->geometry().center().x() - anchor.x()), 1);

    struct Row {
        std::size_t row;
        bool local, phone;
    };
    for (const Row r : {Row{1, false, true}, Row{0, true, false}, Row{1, false, true}}) {
        scene->setSelectElement(false);
        model->setShowAddCamera(true);
        scene->setShowAddSourceList(true);
        ASSERT_TRUE(cell->menu()->isVisible());
        QTest::mouseClick(cell->menu()->rows()[r.row], Qt::LeftButton);
        EXPECT_TRUE(scene->selectElement());
        EXPECT_FALSE(model->showAddCamera());
        EXPECT_EQ(model->showSelectLocalCamera(), r.local);
        EXPECT_EQ(model->showSelectPhoneCamera(), r.phone);
        EXPECT_FALSE(cell->menu()->isVisible()) << "the menu stays open after row " << r.row;
        EXPECT_FALSE(scene->showAddSourceList());
    }
    // Leaving the cell hides the more button but not the menu.
    scene->setShowAddSourceList(true);
    mouseLeave(cell);
    EXPECT_FALSE(cell->moreButton()->isVisible());
    EXPECT_TRUE(cell->menu()->isVisible());
    // Closing writes false back.
    cell->menu()->close();
    EXPECT_FALSE(scene->showAddSourceList());

    // The delete row deletes the scene.
    scene->setShowAddSourceList(true);
    QTest::mouseClick(cell->menu()->rows()[2], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->scenes().size() == 1; }));
    EXPECT_TRUE(bar()->cells().empty());
}

TEST_F(ScenesBarTest, AClickOutsideAnOpenMenuClosesItAndReachesWhatItLandedOn) {
    addScenes(2);
    const auto scene = sceneAt(0);
    SceneCell* cell = bar()->cellOf(scene.get());
    auto* picker = static_cast<ui::SelectPhoneCamView*>(canvas()->selectPhoneCamView());
    // The phone picker chosen from the menu, which closes; the menu opened
    // again over it.
    const auto openMenuAndPicker = [&] {
        scene->setShowAddSourceList(true);
        ASSERT_TRUE(cell->menu() && cell->menu()->isVisible());
        windowClick(cell->menu()->rows()[1], {10, 10});
        ASSERT_TRUE(model->showSelectPhoneCamera());
        ASSERT_TRUE(picker->isVisible());
        ASSERT_FALSE(cell->menu()->isVisible());
        scene->setShowAddSourceList(true);
        ASSERT_TRUE(cell->menu()->isVisible());
    };

    // The picker's back row, one click.
    openMenuAndPicker();
    windowClick(picker->backButton(), picker->backButton()->rect().center());
    EXPECT_FALSE(cell->menu()->isVisible());
    EXPECT_FALSE(scene->showAddSourceList());
    EXPECT_FALSE(model->showSelectPhoneCamera()) << "the row's action ran";

    // The add tile, one click.
    openMenuAndPicker();
    const std::size_t scenes = model->scenes().size();
    windowClick(bar()->addTile(), bar()->addTile()->rect().center());
    EXPECT_FALSE(cell->menu()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return model->scenes().size() == scenes + 1; }));

    // A press on the menu's own tile only closes it: the tile does not open it again.
    openMenuAndPicker();
    windowClick(cell, cell->rect().center());
    QApplication::processEvents();
    EXPECT_FALSE(cell->menu()->isVisible());
    EXPECT_FALSE(scene->showAddSourceList());
}

TEST_F(ScenesBarTest, TheAddACameraPanelGoesWithTheLastSceneAndTheBackgroundShows) {
    addScenes(1);
    SceneCell* cell = bar()->cells().front();
    const auto scene = sceneAt(0);
    QTest::mouseClick(cell->tile(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(canvas()->connectView()->isVisible()) << "an empty scene chosen offers to add a camera";
    // A background chosen for it, hidden under the panel.
    const QColor background(0x2E, 0x8B, 0x57);
    model->setBackgroundFrame(solid({1920, 1080}, background));

    scene->setShowAddSourceList(true);
    ASSERT_TRUE(cell->menu() && cell->menu()->isVisible());
    QTest::mouseClick(cell->menu()->rows()[2], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->scenes().size() == 1; }));
    QApplication::processEvents();
    EXPECT_FALSE(model->showAddCamera());
    EXPECT_FALSE(canvas()->connectView()->isVisible());
    // Where the panel stood, the chosen background.
    const QWidget* panel = canvas()->connectView();
    EXPECT_TRUE(waitUntil([&] { return near(pixel(grabImage(canvas()), panel->geometry().center()), background, 6); }));
    const QRect inPicture = panel->geometry().intersected(canvas()->pictureBox().toRect());
    EXPECT_TRUE(near(pixel(grabImage(canvas()), inPicture.topLeft() + QPoint(8, 8)), background, 6));
}

TEST_F(ScenesBarTest, AnOpenMenuWritesToItsOwnSceneAfterAnotherIsDeleted) {
    addScenes(3);
    const auto a = sceneAt(0), b = sceneAt(1), c = sceneAt(2);
    b->setShowAddSourceList(true);
    auto* menu = bar()->cellOf(b.get())->menu();
    ASSERT_TRUE(menu && menu->isVisible());
    QSignalSpy cWrites(c.get(), &ScenesItem::showAddSourceListChanged);
    model->deleteScene(a);
    ASSERT_TRUE(waitUntil([&] { return model->scenes().size() == 3; }));
    QApplication::processEvents();
    ASSERT_EQ(sceneAt(0), b);
    menu->close();
    EXPECT_FALSE(b->showAddSourceList());
    EXPECT_EQ(cWrites.count(), 0);
    EXPECT_FALSE(c->showAddSourceList());
}

TEST_F(ScenesBarTest, DropsReorderTheScenesWithOneWrite) {
    addScenes(3);
    for (std::size_t i = 0; i < 3; ++i) sceneAt(i)->setTitle(std::string(1, char('A' + i)));
    const auto a = sceneAt(0), b = sceneAt(1), c = sceneAt(2);
    struct Case {
        ScenesItemRef dragged, target;
        std::vector<std::string> after;
        int writes;
    };
    const Case cases[] = {
        {a, c, {"B", "C", "A", "+"}, 1},
        {a, a, {"B", "C", "A", "+"}, 0},  // onto itself: nothing changes
        {a, b, {"A", "B", "C", "+"}, 1},
        {c, a, {"C", "A", "B", "+"}, 1},
    };
    for (const auto& k : cases) {
        QSignalSpy writes(&model->scenesModel(), &ScenesModel::scenesChanged);
        auto data = ownDrag(k.dragged);
        EXPECT_TRUE(dropOn(k.target, data.get()));
        EXPECT_EQ(titles(), k.after);
        EXPECT_EQ(writes.count(), k.writes);
        QApplication::processEvents();
        // The row shows the new order.
        for (std::size_t i = 0; i + 1 < model->scenes().size(); ++i)
            EXPECT_EQ(bar()->cells()[i]->scene(), sceneAt(i));
    }
}

TEST_F(ScenesBarTest, DropsThatNoTileOfTheBarBeganAreRefused) {
    addScenes(2);
    const auto a = sceneAt(0), b = sceneAt(1);
    const auto order = titles();
    QSignalSpy writes(&model->scenesModel(), &ScenesModel::scenesChanged);
    // No drag yet.
    ui::SceneDragData noDrag(bar(), QString::fromStdString(a->scenesId()));
    EXPECT_FALSE(dropOn(b, &noDrag));
    // Text from another program, even with the dragged scene's id.
    home->setDraggedItem(a);
    QMimeData outside;
    outside.setText(QString::fromStdString(a->scenesId()));
    EXPECT_FALSE(dropOn(b, &outside));
    // Our payload with another text.
    ui::SceneDragData other(bar(), QStringLiteral("not-a-scene"));
    EXPECT_FALSE(dropOn(b, &other));
    // The drop handler itself refuses them too, whatever reaches it.
    EXPECT_FALSE(bar()->drop(b, &outside));
    EXPECT_FALSE(bar()->drop(b, &other));
    home->setDraggedItem(nullptr);
    EXPECT_FALSE(bar()->drop(b, &noDrag));
    EXPECT_EQ(titles(), order);
    EXPECT_EQ(writes.count(), 0);
}

TEST_F(ScenesBarTest, APressMovedPastTheDragDistanceDragsTheSceneAndSelectsNothing) {
    addScenes(2);
    SceneCell* cell = bar()->cells()[1];
    const QPoint start(40, 30);
    mousePress(cell->tile(), start);
    mouseMove(cell->tile(), start + QPoint(QApplication::startDragDistance() + 4, 0));
    // Offscreen has no drag session: the drag ends at once, and the press
    // does not become a click.
    EXPECT_EQ(home->draggedItem(), sceneAt(1));
    mouseRelease(cell->tile(), start + QPoint(QApplication::startDragDistance() + 4, 0));
    EXPECT_FALSE(sceneAt(1)->selected());
    EXPECT_FALSE(cell->tile()->pressed());
}

TEST_F(ScenesBarTest, AfterAWheelScrollTheMoreButtonShowsOnTheTileUnderThePointerAlone) {
    addScenes(10);
    QScrollBar* row = bar()->horizontalScrollBar();
    ASSERT_GT(row->maximum(), 0);
    row->setValue(0);
    QApplication::processEvents();
    SceneCell* first = bar()->cells().front();
    // The pointer itself over the first tile: its "more" button shows.
    const QPoint pointer = first->mapToGlobal(QPoint(40, 30));
    QCursor::setPos(pointer);
    ASSERT_TRUE(waitUntil([&] { return first->moreButton()->isVisible(); })) << "the pointer's enter did not come";

    // Two notches down: the row moves two tiles under the standing pointer.
    const QPoint at = bar()->viewport()->mapFromGlobal(pointer);
    QWheelEvent wheel(at, pointer, {}, {0, -240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar()->viewport(), &wheel);
    QApplication::processEvents();
    ASSERT_GT(row->value(), 0) << "the row did not scroll";
    EXPECT_FALSE(first->moreButton()->isVisible()) << "the tile that moved away keeps its button";
    for (SceneCell* cell : bar()->cells()) {
        const bool under = cell->rect().contains(cell->mapFromGlobal(pointer));
        EXPECT_EQ(cell->scene()->showMore(), under) << cell->scene()->title();
        EXPECT_EQ(cell->moreButton()->isVisible(), under) << cell->scene()->title();
    }

    // Straight out of the bar: no tile keeps its button.
    const auto shown = [&] {
        std::vector<SceneCell*> out;
        for (SceneCell* cell : bar()->cells())
            if (cell->scene()->showMore()) out.push_back(cell);
        return out;
    };
    ASSERT_EQ(shown().size(), 1u) << "no tile under the pointer";
    QCursor::setPos(canvas()->mapToGlobal(canvas()->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !bar()->underMouse(); }));
    EXPECT_TRUE(shown().empty()) << "a tile keeps its button with the pointer off the bar";

    // Back over a tile, the row scrolled under it, then over the tile
    // beside: that one alone shows its button.
    QCursor::setPos(pointer);
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 1; }));
    QWheelEvent back(at, pointer, {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar()->viewport(), &back);
    QApplication::processEvents();
    ASSERT_EQ(shown().size(), 1u);
    SceneCell* under = shown().front();
    const auto index = std::find(bar()->cells().begin(), bar()->cells().end(), under) - bar()->cells().begin();
    SceneCell* beside = bar()->cells()[std::size_t(index + 1)];
    QCursor::setPos(beside->mapToGlobal(QPoint(40, 30)));
    ASSERT_TRUE(waitUntil([&] { return beside->moreButton()->isVisible(); }));
    EXPECT_EQ(shown(), std::vector<SceneCell*>{beside}) << "two tiles show their button";
}

TEST_F(ScenesBarTest, AnOrdinaryWheelScrollsTheRowToEveryTile) {
    // Ten scenes at the home view's first size: wider than the bar.
    addScenes(10);
    QScrollBar* row = bar()->horizontalScrollBar();
    ASSERT_GT(row->maximum(), 0);
    const auto inView = [&](QWidget* w) {
        return bar()->viewport()->rect().contains(QRect(w->mapTo(bar()->viewport(), QPoint(0, 0)), w->size()));
    };
    // Adding a scene brings the add tile into view.
    EXPECT_TRUE(waitUntil([&] { return inView(bar()->addTile()); }));

    // The vertical wheel, as a mouse's notches over the row (the tiles pass
    // them on): up (away) goes back to the first tile, down (toward) on to
    // the add tile.
    const auto notches = [&](int count, QPoint angle) {
        QWidget* viewport = bar()->viewport();
        const QPointF at(viewport->rect().center());
        for (int i = 0; i < count; ++i) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
    };
    const int tiles = int(bar()->cells().size()) + 1;
    notches(tiles, {0, 120});
    EXPECT_EQ(row->value(), 0);
    EXPECT_TRUE(inView(bar()->cells().front()));
    EXPECT_FALSE(inView(bar()->addTile()));
    notches(1, {0, -120});
    EXPECT_EQ(row->value(), SceneCell::kRingWidth + ui::ScenesBar::kSpacing) << "a notch is one tile";
    notches(tiles, {0, -120});
    EXPECT_EQ(row->value(), row->maximum());
    EXPECT_TRUE(inView(bar()->addTile()));
    QTest::mouseClick(bar()->addTile(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return bar()->cells().size() == 11u; })) << "the add tile in view takes a click";

    // A sideways wheel scrolls it the same way.
    notches(tiles + 1, {120, 0});
    EXPECT_EQ(row->value(), 0);
}

}  // namespace
}  // namespace velorin::testing

