// SPDX-License-Identifier: GPL-3.0-or-later
// The tool panels as a person sees them, drawn on Xvfb into build/screenshots/:
// each panel in a 208-wide column of the home screen's colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/ui/support/Screenshot.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/base/QD_Color.h"
#include "core/AppFolders.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "support/PictureFiles.h"
#include "support/TempHome.h"
#include "core/ConfigDb.h"
#include "platform/bundle/Bundle.h"
#include "ui/tools/BackgroundToolView.h"
#include "ui/tools/BrandToolView.h"
#include "ui/tools/FilterToolView.h"
#include "ui/tools/HSVBoard.h"
#include "ui/tools/SettingToolView.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

// A top-level column holding `panel`.
std::unique_ptr<QWidget> column(QWidget* panel, QSize size, const QColor& colour = ui::QD_Color::qd_black_1()) {
    // The caller owns the returned window, and the window owns `panel` once it is its parent, so
    // the raw `view` pointers in the tests stay valid just as long as the window. Each test
    // declares its model before the window, so the window and its panel are destroyed first.
    auto window = std::make_unique<QWidget>();
    ui::fillBackground(window.get(), colour);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    panel->setParent(window.get());
    layout->addWidget(panel);
    // Fixes the size of the picture too: the layout stretches the panel to exactly this size,
    // whatever size the panel would ask for.
    window->setFixedSize(size);
    return window;
}

// Pictures of the person's own in the Background folder: gradients of a hue each.
void ownPictures() {
    const std::string folder = AppFolders::backgroundFolder();
    const test::Bgra colours[] = {{60, 90, 200, 255}, {180, 140, 40, 255}, {80, 170, 90, 255}};
    int i = 0;
    for (const auto& colour : colours) {
        auto picture = test::flatPicture(640, 360, colour);
        // Each colour byte is scaled from half at the left edge to nearly full at the right, then
        // raised by up to 40 towards the bottom. A byte of 200 at x 320, y 180 becomes 200 * 0.75
        // + 20 = 170. The largest, 200 in the last corner, stays under 240, so nothing wraps past
        // 255. The fourth byte keeps its 255.
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640; ++x)
                for (int c = 0; c < 3; ++c)
                    picture.view().row(y)[4 * x + c] = uint8_t(colour[c] * (0.5 + 0.5 * x / 640.0) + 40 * y / 360.0);
        test::writePicture(folder + "/mine-" + std::to_string(i++) + ".png", picture);
    }
}

TEST(ToolScreenshots, Background) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    // Made before the pictures are written and the model is built, and destroyed after them all,
    // being declared first.
    test::TempHome home;
    ownPictures();
    OwnAdjustService own;
    BackgroundToolViewModel model(own.service);
    auto* view = new ui::BackgroundToolView(&model, nullptr, [](const QString&) {});
    auto window = column(view, {208, 640});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    drainMain();
    // The cells are counted, not timed: the test goes on as soon as 13 are there and stops here if
    // that takes more than five seconds. The items picked by index below come after this.
    ASSERT_TRUE(
        dispatch::RunLoop::runUntil([&] { return view->backgroundCells().size() >= 13; }, std::chrono::seconds(5)));
    model.toolItemTapped(model.bgToolItems()[2]);  // blur on
    model.bgItems()[3]->setSelected(true);
    QTest::qWait(300);  // the pictures arrive
    drainMain();
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    ASSERT_TRUE(view->menu() && view->menu()->isVisible());
    // The click was simulated, so no real pointer leaves the button afterwards. The event is
    // handed over directly to keep a hover look out of the picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->addButton(), &leave);
    // The menu is a window of its own, so a picture of the panel's window alone would lack it. The
    // area is the smallest rectangle round both frames, grown by 8 on each side: frames spanning
    // 208 across give a picture 224 wide.
    const QRect area = window->frameGeometry().united(view->menu()->frameGeometry()).adjusted(-8, -8, 8, 8);
    EXPECT_FALSE(saveScreenArea(window.get(), area, "tools-background").isEmpty());
    // Comes after the save, which takes its picture from the screen and needs the menu still open.
    view->menu()->hide();
    model.clearTools();
}

TEST(ToolScreenshots, Filter) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    OwnAdjustService own;
    FilterViewModel model(own.service);
    auto* view = new ui::FilterToolView(&model);
    auto window = column(view, {208, 600});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    model.selectFilter(model.filterItems()[4]);
    // Waits a set time with the event loop running, so that results delivered as events reach the
    // view before the picture is taken.
    QTest::qWait(400);  // the previews arrive
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-filter").isEmpty());
    model.clearSelection();
}

TEST(ToolScreenshots, CameraSettings) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    auto window = column(new ui::SettingToolView(&model), {208, 600});
    // The values are set after the view is built, so the picture shows whether its controls follow
    // the model. All seven numbers differ, so two controls that were swapped would be seen.
    model.setSaturation(72);
    model.setBrightness(38);
    model.setContrast(40);
    model.setWbTemperature(63);
    model.setWbTint(44);
    model.setExposure(80);
    model.setTorch(33);
    model.setOpenTorch(true);
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-camera-settings").isEmpty());
}

TEST(ToolScreenshots, HueRing) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    HueRangeState state;
    auto* board = new ui::HSVBoard(&state, 82, 100, 93, {});
    state.setRange({0.25, 0.42});
    // The range was changed directly in the shared state, so the board is told by hand to take it
    // up.
    board->rangeDidChange();
    auto window = column(board, {240, 256}, ui::QD_Color::qd_black_2());
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-hue-ring").isEmpty());
}

TEST(ToolScreenshots, Brand) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    test::TempHome home;
    // A logo: a white rounded badge with a coloured band.
    auto logo = test::flatPicture(400, 200, {0, 0, 0, 0});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const double dx = std::max(0.0, std::abs(x - 199.5) - 100), dy = std::max(0.0, std::abs(y - 99.5) - 0);
            if (dx * dx + dy * dy > 96 * 96) continue;
            // Both bounds are exclusive, so the band covers rows 81 to 119.
            const bool band = y > 80 && y < 120;
            const test::Bgra colour = band ? test::Bgra{255, 65, 246, 255} : test::Bgra{250, 250, 250, 255};
            // All four bytes are copied, as the ground starts with alpha 0 and the badge would
            // stay invisible without its own 255.
            for (int c = 0; c < 4; ++c) logo.view().row(y)[4 * x + c] = colour[c];
        }
    const std::string logoPath = home.path() + "/logo.png";
    ASSERT_TRUE(test::writePicture(logoPath, logo));
    ConfigDb db(home.path() + "/settings.sqlite3");
    // Shared with the model, so the test can change the answer later and the next import picks
    // another file.
    auto chooser = std::make_shared<FakeChooser>();
    chooser->answer = logoPath;
    BrandToolViewModel model(BrandToolPlaces{&db, home.path() + "/assets", chooser});
    auto* view = new ui::BrandToolView(&model);
    auto window = column(view, {208, 640});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A fresh profile: no logo yet, top left marked, as it is in force.
    drainMain();
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand-fresh").isEmpty());
    model.importImage();
    // The import finishes on its own time. The settings and the picture below wait until none is
    // running, for ten seconds at most.
    dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(10));
    model.setBrandOpened(true);
    model.setZoomValue(62);
    model.setTransparencyValue(80);
    model.selectPosition(model.brandPositionItems()[3]);
    QTest::qWait(300);  // the thumbnail arrives
    drainMain();
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand").isEmpty());

    // A wordmark far wider than the box shows whole, its last letter too.
    QImage wordmark(960, 200, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn on it.
    wordmark.fill(Qt::transparent);
    {
        // The inner block ends the painter's life before the image is saved, so the drawing is
        // complete by then.
        QPainter p(&wordmark);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        // Set in pixels, not points, so the letters fill the 200 high image alike at any screen
        // resolution.
        font.setPixelSize(170);
        font.setBold(true);
        p.setFont(font);
        // The colour of the badge's band: 0xF6, 0x41, 0xFF are 246, 65, 255, listed there with
        // blue first.
        p.setPen(QColor(0xF6, 0x41, 0xFF));
        p.drawText(wordmark.rect(), Qt::AlignCenter, QStringLiteral("LOGO"));
    }
    const std::string widePath = home.path() + "/wordmark.png";
    ASSERT_TRUE(wordmark.save(QString::fromStdString(widePath), "PNG"));
    chooser->answer = widePath;
    model.importImage();
    dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(10));
    QTest::qWait(300);  // the thumbnail arrives
    drainMain();
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand-wide-logo").isEmpty());

    // The next logo cannot be copied: the panel says why under the box.
    std::filesystem::remove_all(home.path() + "/assets");
    // A plain file now stands where the assets folder should be, so nothing can be stored below
    // it. This holds for root too, which taking away write permission would not. The temporary
    // stream closes at the end of the statement, before the import starts.
    std::ofstream(home.path() + "/assets") << "not a folder";
    model.importImage();
    dispatch::RunLoop::runUntil([&] { return model.importsRunning() == 0; }, std::chrono::seconds(10));
    drainMain();
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand-import-failed").isEmpty());

    // A change the settings table could not take (the disk is full): said
    // under the corners.
    model.setKeepNotice(bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
    drainMain();
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand-not-kept").isEmpty());
}

// The logo an earlier run imported was deleted since: the panel says so,
// the switch is off and the box is empty but for the remove mark.
TEST(ToolScreenshots, BrandStoredLogoGone) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    test::TempHome home;
    ConfigDb db(home.path() + "/settings.sqlite3");
    // Both keys are written before the model is built, so it meets them as settings left by an
    // earlier run. No file is ever made at this path.
    db.set("BrandFilePath", home.path() + "/assets/gone.png");
    db.set("BrandOpen", "open");
    BrandToolViewModel model(BrandToolPlaces{&db, home.path() + "/assets", std::make_shared<FakeChooser>()});
    auto window = column(new ui::BrandToolView(&model), {208, 640});
    // Keeps the log's echo quiet while the missing logo is being found; it is turned on again
    // before the checks.
    log::setEcho(false);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The stored logo is checked in the background, so its verdict and the picture wait for the
    // count to reach zero.
    dispatch::RunLoop::runUntil([&] { return model.logoChecksRunning() == 0; }, std::chrono::seconds(10));
    QTest::qWait(200);
    drainMain();
    log::setEcho(true);
    EXPECT_TRUE(model.storedLogoFailure());
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-brand-stored-logo-gone").isEmpty());
}

}  // namespace
}  // namespace velorin::testing
