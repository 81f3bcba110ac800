// SPDX-License-Identifier: GPL-3.0-or-later
// The brand panel offscreen: the box with and without an image (a wide logo
// whole), the switch, the import button's border and pointer, the value
// labels, the corner borders, the sliders' values and the panel's vertical
// offsets.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "core/ConfigDb.h"
#include "platform/bundle/Bundle.h"
#include "support/PictureFiles.h"
#include "support/TempHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "platform/log/Log.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/tools/BrandToolView.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using ui::BrandToolView;
using ui::QD_Color;

// Drives a real brand panel over a real model, with a settings database, an assets folder and a
// file chooser that answers what the test told it to. A test seeds the database or the folder
// first, then calls build, because model and panel take their starting state from there. Input
// goes in as mouse events or as calls on the model, and results are read back from the model, the
// database, the widgets' properties and the pixels of grabbed images. Imports and logo checks
// finish later, so tests poll while draining the main queue before they judge the outcome. The
// panel holds a plain pointer to the model and is a child of the column, so it has to be destroyed
// before the model.
class BrandToolViewTest : public ::testing::Test {
protected:
    // The calling thread is named the main one before a model exists, so that work posted to main
    // runs when the test drains it.
    void SetUp() override {
        dispatch::setMainThread();
        fs::create_directories(assets);
    }
    // Kept out of SetUp so that a test can store settings first. It may run again in one test, but
    // the old view and then the old model must be gone by then, since the column is reused.
    void build() {
        model = std::make_unique<BrandToolViewModel>(BrandToolPlaces{&db, assets, chooser});
        ui::fillBackground(&column, QD_Color::qd_black_1());
        view = new BrandToolView(model.get(), false, {0, 100}, &column);
        column.resize(208, 640);
        view->resize(208, 640);
        column.show();
        view->show();  // a panel made again under the shown column
        // Runs what construction and showing have queued for the main thread, so a test starts
        // from a settled panel.
        drainMain();
    }
    // Writes a flat 400 x 200 picture and returns its path. The bytes are in blue, green, red,
    // alpha order, so the default is opaque red. Each call overwrites the same file.
    std::string logo(test::Bgra colour = {0, 0, 255, 255}) {
        const std::string path = home.path() + "/logo.png";
        EXPECT_TRUE(test::writeFlatPicture(path, 400, 200, colour));
        return path;
    }
    // Clicks the import button and waits for the import's outcome; while it
    // runs, the panel says so under the box.
    void clickImport() {
        // The chooser's answer must be set before this click, since the import asks for its file
        // there.
        QTest::mouseClick(view->importButton(), Qt::LeftButton);
        // Compared with the running count rather than with true, so the check holds whether or not
        // the import is still under way when the click returns.
        EXPECT_EQ(view->importingLabel()->isVisible(), model->importsRunning() > 0);
        // A fatal assertion needs a function returning void, and it leaves only this helper: the
        // calling test goes on to its own checks.
        ASSERT_TRUE(waitUntil([&] {
            drainMain();
            return model->importsRunning() == 0;
        }, 10000));
        EXPECT_FALSE(view->importingLabel()->isVisible());
    }
    // The vertical position of a child in the panel.
    int top(QWidget* child) const { return child->mapTo(view, QPoint(0, 0)).y(); }
    // The first row below the child, so top of one minus bottom of another is the gap between
    // them.
    int bottom(QWidget* child) const { return top(child) + child->height(); }

    // Members are built in this order and destroyed in reverse. The home comes first because the
    // database and the assets path are made from it. The column comes after the model, so at the
    // end it deletes the panel while the model is still alive.
    test::TempHome home;
    ConfigDb db{home.path() + "/settings.sqlite3"};
    std::string assets = home.path() + "/VelorinAssests";
    // Shared with the model, so an answer set here by a test is what the next click on the import
    // button gets.
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::unique_ptr<BrandToolViewModel> model;
    QWidget column;
    BrandToolView* view = nullptr;
};

TEST_F(BrandToolViewTest, TheBoxShowsWatermarksThenTheThumbnailWithItsRemoveMark) {
    build();
    // Taken before any import, so the pixels checked below belong to the empty box.
    const QImage empty = grabImage(view->imageBox());
    EXPECT_FALSE(view->removeMark()->isVisible());
    EXPECT_TRUE(near(pixel(empty, {75, 31}), QColor(0x5C, 0x5F, 0x68), 40)) << "the watermark's frame, left edge";
    EXPECT_TRUE(near(pixel(empty, {92, 4}), QColor(0x24, 0x26, 0x2C), 4)) << "the box's fill";
    chooser->answer = logo();
    clickImport();
    ASSERT_TRUE(model->brandFilePath());
    ASSERT_TRUE(view->removeMark()->isVisible());
    // The box is 184 wide and the mark 16 square, 4 in from the top and right edges, which puts
    // its left side at 164.
    EXPECT_EQ(view->removeMark()->geometry(), QRect(184 - 4 - 16, 4, 16, 16));
    // The model knows the path before the thumbnail has been drawn, so the centre is polled until
    // it turns red.
    EXPECT_TRUE(waitUntil([&] { return near(pixel(grabImage(view->imageBox()), {92, 31}), QColor(255, 0, 0), 12); }));
    const QImage shown = grabImage(view->imageBox());
    // The logo of 400 x 200 is fitted to 88 x 44 about (92, 31), so it covers x from 48 to 136 and
    // y from 9 to 53. The point at x = 50 is inside, while x = 46 and y = 3 are outside.
    EXPECT_TRUE(near(pixel(shown, {92 - 42, 31}), QColor(255, 0, 0), 12)) << "88 wide";
    EXPECT_FALSE(near(pixel(shown, {92 - 46, 31}), QColor(255, 0, 0), 60));
    EXPECT_FALSE(near(pixel(shown, {92, 31 - 28}), QColor(255, 0, 0), 60)) << "52 high";
    QTest::mouseClick(view->removeMark(), Qt::LeftButton);
    // No wait is needed here: the click on the mark clears the path before it returns.
    EXPECT_FALSE(model->brandFilePath());
    EXPECT_FALSE(view->removeMark()->isVisible());
}

// A logo far wider than the box shows whole, from its first letter to its
// last, fitted on the box's watermark.
TEST_F(BrandToolViewTest, AWideLogoShowsWholeInTheBox) {
    const std::string path = home.path() + "/wide-logo.png";
    QImage wide(800, 100, QImage::Format_ARGB32);
    wide.fill(QColor(255, 0, 0));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&wide);
        p.fillRect(QRect(0, 0, 80, 100), QColor(0, 200, 0));      // its first letter
        p.fillRect(QRect(720, 0, 80, 100), QColor(0, 0, 255));    // its last
    }
    ASSERT_TRUE(wide.save(QString::fromStdString(path), "PNG"));
    build();
    chooser->answer = path;
    clickImport();
    ASSERT_TRUE(model->brandFilePath());
    ASSERT_TRUE(waitUntil([&] { return near(pixel(grabImage(view->imageBox()), {92, 31}), QColor(255, 0, 0), 12); }));
    // 88 x 11 about the box's centre (92, 31).
    const QImage shown = grabImage(view->imageBox());
    // At a scale of 0.11 each 80 pixel letter becomes about 9 wide. The green one covers x from 48
    // to about 57 and the blue one from about 127 to 136, so 51 and 133 fall inside them.
    EXPECT_TRUE(near(pixel(shown, {92 - 41, 31}), QColor(0, 200, 0), 16)) << "the first letter is cut";
    EXPECT_TRUE(near(pixel(shown, {92 + 41, 31}), QColor(0, 0, 255), 16)) << "the last letter is cut";
    // Fitted, the logo is 11 high and spans y from about 25 to 37. The points at 22 and 40 would
    // be red only if it had been stretched.
    EXPECT_FALSE(near(pixel(shown, {92, 31 - 9}), QColor(255, 0, 0), 60)) << "stretched to the box's height";
    EXPECT_FALSE(near(pixel(shown, {92, 31 + 9}), QColor(255, 0, 0), 60)) << "stretched to the box's height";
}

// A failed import is said under the box, with the reason, and the next one
// that works takes the words away.
TEST_F(BrandToolViewTest, AFailedImportSaysWhyUnderTheBox) {
    build();
    EXPECT_FALSE(view->failureLabel()->isVisible());
    // Remembered while no message shows, to measure how far the rows below move once one does.
    const int zoomRow = top(view->zoomSlider());
    // A plain file in the folder's place makes the import fail with a known system error, whose
    // text is compared below.
    fs::remove_all(assets);
    std::ofstream(assets) << "a file where the folder should be";
    chooser->answer = logo();
    // The failure is expected, so its log line is kept out of the test output. The echo is
    // switched back on right after the import.
    log::setEcho(false);
    clickImport();
    log::setEcho(true);
    EXPECT_FALSE(model->brandFilePath());
    ASSERT_TRUE(view->failureLabel()->isVisible());
    const QString reason = QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(view->failureLabel()->text(), ui::Resources::text("brand_import_failed").arg(reason));
    EXPECT_TRUE(view->failureLabel()->text().contains(reason));
    EXPECT_GE(top(view->failureLabel()), bottom(view->imageBox()));
    // The message takes room in the layout: the slider moves down by at least the label's height
    // instead of being covered.
    EXPECT_GE(top(view->zoomSlider()), zoomRow + view->failureLabel()->height()) << "nothing drawn over it";

    // The path is left empty, with neither file nor folder, so the retry also shows that an import
    // does not need the folder to exist beforehand. The chooser still gives the same logo.
    fs::remove(assets);
    clickImport();
    EXPECT_TRUE(model->brandFilePath());
    EXPECT_FALSE(view->failureLabel()->isVisible());
}

// A change that could not be kept for the next start is said under the
// corners, within the panel's 640 points, while the model says so.
TEST_F(BrandToolViewTest, AChangeThatCouldNotBeKeptIsSaidUnderTheCorners) {
    build();
    QLabel* line = view->keepNotice();
    EXPECT_FALSE(line->isVisible());
    const std::string notice = bundle::localizedFormat("setting_not_kept", {"database or disk is full"});
    // The notice is put straight into the model, so no database write has to fail for this test.
    model->setKeepNotice(notice);
    drainMain();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), notice) << "the column is narrow: the brief line";
    EXPECT_EQ(line->toolTip(), ui::Resources::text("setting_not_kept_help"));
    EXPECT_GE(top(line), bottom(view->cornerCell(3)));
    // 640 is the height build gives the panel. The notice is the text under the last row of
    // corners, so its lower edge is the one at risk.
    EXPECT_LE(bottom(line), 640) << "cut off at the panel's end";
    EXPECT_LE(line->width(), 184);
    // An empty notice hides the line at once, without draining the main queue.
    model->setKeepNotice({});
    EXPECT_FALSE(line->isVisible());
}

// A file that is no usable picture is refused with the reason, in the
// logo's words, under the box; the box keeps what it showed.
TEST_F(BrandToolViewTest, ARefusedLogoSaysWhyInTheLogosWords) {
    build();
    const auto files = test::writeDamagedPngs(home.path());
    const std::pair<std::string, QString> cases[] = {
        {files.notes, "it is not a picture. PNG, JPEG, WebP, HEIC, GIF and BMP pictures can be logos."},
        {files.empty, "the file is empty."},
        {files.huge, "the picture is 60000 × 60000 pixels, too large for a logo."},
    };
    // The cases share one panel, so each message also has to replace the one left by the case
    // before.
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        chooser->answer = path;
        log::setEcho(false);
        clickImport();
        log::setEcho(true);
        ASSERT_TRUE(view->failureLabel()->isVisible());
        EXPECT_EQ(view->failureLabel()->text(), "The logo could not be imported: " + reason);
        // No logo was chosen before, so keeping what the box showed means no path and no remove
        // mark.
        EXPECT_FALSE(model->brandFilePath());
        EXPECT_FALSE(view->removeMark()->isVisible());
    }
}

// A logo an earlier run imported, gone or cut short since: the panel, when
// it is shown, says so under the box, its switch goes off, and the box looks
// as with no logo (no grey cell) but for the remove mark, which takes the
// name away.
TEST_F(BrandToolViewTest, AStoredLogoGoneOrDamagedIsSaidAndTheBoxLooksEmpty) {
    build();
    // The reference for the pixel comparison below, taken from a panel that has no stored logo.
    const QImage empty = grabImage(view->imageBox());
    const QString after = " The brand is off until a logo is imported again.";
    const std::pair<bool, QString> cases[] = {
        {true, "The logo imported before is no longer there: it was deleted or moved." + after},
        {false, "The logo imported before can no longer be shown: the picture is damaged and cannot be read." + after},
    };
    for (const auto& [deleted, text] : cases) {
        SCOPED_TRACE(deleted ? "deleted" : "cut short");
        // The view goes first because it points at the model. Deleting it also takes it out of the
        // column, which the next build uses again.
        delete view;
        model.reset();
        const std::string copy = assets + "/earlier.png";
        // Both cases start from a full copy in the assets folder, which is then deleted or cut to
        // half its size. The cut file still exists but can't be decoded, so the two messages can
        // be told apart.
        fs::copy_file(logo(), copy, fs::copy_options::overwrite_existing);
        if (deleted)
            fs::remove(copy);
        else
            fs::resize_file(copy, fs::file_size(copy) / 2);
        // Stored before build, so the new model and panel find them as an earlier run would have
        // left them. The switch is stored as open so that its going off can be seen.
        db.set("BrandFilePath", copy);
        db.set("BrandOpen", "open");
        log::setEcho(false);
        build();
        // Zero running checks alone could also mean that none has begun, so the wait asks for the
        // message as well.
        ASSERT_TRUE(waitUntil([&] {
            drainMain();
            return model->logoChecksRunning() == 0 && view->failureLabel()->isVisible();
        }, 10000));
        // The thumbnail's own try at the file has ended too.
        QTest::qWait(200);
        drainMain();
        log::setEcho(true);
        EXPECT_EQ(view->failureLabel()->text(), text);
        EXPECT_FALSE(view->brandSwitch()->isChecked());
        // Turning the brand off is stored too, not just shown on the switch.
        EXPECT_EQ(db.query("BrandOpen"), "close");
        ASSERT_TRUE(view->removeMark()->isVisible());
        const QImage shown = grabImage(view->imageBox());
        // The mark is the one permitted difference. Its rectangle is widened by 2 on each side,
        // from 16 to 20 square, to leave out softened edge pixels.
        const QRect mark = view->removeMark()->geometry().adjusted(-2, -2, 2, 2);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!mark.contains(x, y) && !near(pixel(shown, {x, y}), pixel(empty, {x, y}), 2)) ++differing;
        EXPECT_EQ(differing, 0) << "the box differs from the empty one";

        // Removing the logo takes away the message and the stored path together, so nothing is
        // left for a later start to complain about.
        QTest::mouseClick(view->removeMark(), Qt::LeftButton);
        EXPECT_FALSE(view->failureLabel()->isVisible());
        EXPECT_FALSE(db.exists("BrandFilePath"));
    }
}

TEST_F(BrandToolViewTest, TheSwitchFollowsTheOverlay) {
    build();
    auto* toggle = view->brandSwitch();
    // The offset is measured from the middle of the track: -9 is off and 9 is on, a travel of 18.
    EXPECT_EQ(toggle->knobOffset(), -9);
    EXPECT_EQ(toggle->trackColor(), QD_Color::qd_white_3());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(model->brandOpened());
    EXPECT_EQ(db.query("BrandOpen"), "open");
    EXPECT_EQ(toggle->knobOffset(), 9);
    EXPECT_EQ(toggle->trackColor(), QD_Color::qd_brand());
    // Changed through the model this time, to show that the switch follows the model and not only
    // its own clicks.
    model->setBrandOpened(false);
    EXPECT_EQ(toggle->knobOffset(), -9);
}

TEST_F(BrandToolViewTest, TheImportButtonsDashedBorderAndCrosshair) {
    build();
    auto* button = view->importButton();
    EXPECT_EQ(button->size(), QSize(184, 110));
    EXPECT_EQ(button->cursor().shape(), Qt::CrossCursor);
    // Counts the pixels along the button's top row that are close to the colour. It grabs a new
    // image on each call, so it sees the current hover state.
    auto borderPixels = [&](const QColor& colour) {
        const QImage image = grabImage(button);
        int count = 0;
        for (int x = 0; x < 184; ++x)
            if (near(image.pixelColor(x, 0), colour, 24)) ++count;
        return count;
    };
    const int rest = borderPixels(QD_Color::qd_white_1());
    // The row is 184 long and half of it is 92. The limits of 60 and 130 allow for softened dash
    // ends but rule out a solid line or none.
    EXPECT_GT(rest, 60) << "dashed: about half the edge";
    EXPECT_LT(rest, 130);
    mouseEnter(button, {90, 50});
    EXPECT_TRUE(view->addHover());
    EXPECT_GT(borderPixels(QD_Color::qd_brand()), 60);
    // The hover colour replaces the resting one; no dash keeps the old colour.
    EXPECT_EQ(borderPixels(QD_Color::qd_white_1()), 0);
    mouseLeave(button);
    EXPECT_FALSE(view->addHover());
    EXPECT_EQ(borderPixels(QD_Color::qd_white_1()), rest);
}

TEST_F(BrandToolViewTest, LabelsShowTheFactorAndTheRawTransparency) {
    build();
    // The four points fit two straight stretches that meet at 50: 0.01 per step below it and 0.04
    // above, so 75 gives 1 + 25 x 0.04 = 2.0.
    const std::pair<int64_t, const char*> zooms[] = {{0, "0.5"}, {50, "1.0"}, {75, "2.0"}, {100, "3.0"}};
    for (const auto& [zoom, text] : zooms) {
        model->setZoomValue(zoom);
        EXPECT_EQ(view->zoomLabel()->text(), text) << zoom;
    }
    // With nothing stored, transparency starts at 100, and its label shows the stored number
    // without converting it.
    EXPECT_EQ(view->transparencyLabel()->text(), "100");
    model->setTransparencyValue(37);
    EXPECT_EQ(view->transparencyLabel()->text(), "37");
    // The factor is rounded to one decimal, so 1.04 reads as 1.0.
    EXPECT_EQ(BrandToolView::zoomText(1.04f), "1.0");
}

TEST_F(BrandToolViewTest, StoredValuesStandOnTheSlidersAndDragsWriteWholeNumbers) {
    db.set("BrandZoom", "75");
    db.set("BrandTransparency", "40");
    build();
    EXPECT_EQ(model->zoomValue(), 75);
    EXPECT_EQ(view->zoomLabel()->text(), "2.0");
    EXPECT_EQ(view->transparencyLabel()->text(), "40");
    EXPECT_EQ(view->zoomSlider()->height(), 18);
    auto* slider = view->transparencySlider();
    const double width = slider->width();
    // The thumb is 16 wide, so its centre travels from 8 to width - 8. This point is its centre at
    // the stored 40, and the press takes hold of the thumb.
    mousePress(slider, {8 + (width - 16) * 0.4, 9});
    // Starts left of the travel and ends 20 past the widget, in uneven steps, so both ends have to
    // clamp and the positions between fall off whole values.
    for (double x = 0; x <= width + 20; x += 3.3) {
        mouseMove(slider, {x, 9});
        EXPECT_GE(model->transparencyValue(), 0);
        EXPECT_LE(model->transparencyValue(), 100);
    }
    mouseRelease(slider, {width + 20, 9});
    EXPECT_EQ(model->transparencyValue(), 100);
    EXPECT_EQ(db.query("BrandTransparency"), "100");
}

TEST_F(BrandToolViewTest, CornerBordersForTheChosenAndTheHoveredCorner) {
    build();
    // Looks at one point on the cell's top edge, where the border is drawn in the brand colour.
    auto bordered = [&](int index) {
        return near(pixel(grabImage(view->cornerCell(index)), {42, 1}), QD_Color::qd_brand(), 30);
    };
    // A fresh profile: top left is in force, and marked.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bordered(i), i == 0) << i;
    QTest::mouseClick(view->cornerCell(3), Qt::LeftButton);
    EXPECT_EQ(db.query("BrandPosition"), "rightdown");
    // The pointer is taken off the cell, so a border seen now comes from the choice and not from
    // hovering.
    mouseLeave(view->cornerCell(3));
    EXPECT_TRUE(bordered(3));
    EXPECT_FALSE(bordered(0)) << "two corners marked";
    mouseEnter(view->cornerCell(1), {10, 10});
    EXPECT_TRUE(model->brandPositionItems()[1]->hover());
    EXPECT_TRUE(bordered(1));
    EXPECT_TRUE(bordered(3)) << "the choice keeps its border";
    mouseLeave(view->cornerCell(1));
    EXPECT_FALSE(bordered(1));
    // Top row the upper corners, bottom row the lower ones.
    EXPECT_EQ(top(view->cornerCell(0)), top(view->cornerCell(1)));
    EXPECT_LT(view->cornerCell(0)->x(), view->cornerCell(1)->x());
    // The cells run left to right, then down: 0 and 1 above, 2 and 3 below, with 10 between the
    // rows.
    EXPECT_EQ(top(view->cornerCell(2)) - bottom(view->cornerCell(0)), 10);
}

TEST_F(BrandToolViewTest, TitleButtonAndBoxSitAtTheirOffsets) {
    build();
    const int switchTop = top(view->brandSwitch());
    EXPECT_EQ(switchTop, 16);
    EXPECT_EQ(top(view->importButton()) - bottom(view->brandSwitch()), 18);
    EXPECT_EQ(top(view->imageBox()) - bottom(view->importButton()), 16);
    // With 8 on the left and a width of 184, the button leaves 16 free on the right of the 208
    // wide panel.
    EXPECT_EQ(view->importButton()->x(), 8);
}

}  // namespace
}  // namespace velorin::testing
