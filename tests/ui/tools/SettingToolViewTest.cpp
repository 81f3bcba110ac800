// SPDX-License-Identifier: GPL-3.0-or-later
// The adjust panel offscreen: its value texts after the reset button, the
// contrast slider's neutral place, the torch switch, the reset button's
// hover, one command per drag step, and its registrations as it is shown and
// hidden; the reset button's eight commands reach a phone.
#include <gtest/gtest.h>

#include <QTest>

#include "core/NotificationDefines.h"
#include "tests/home/StreamingPhones.h"
#include "tests/ui/support/UiTestSupport.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/tools/SettingToolView.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

using ui::SettingToolView;

// An expected log entry; the phone's commands at the end of the file start with the same 9.
SentCommand camera(int64_t action, int64_t label) { return {9, action, label, true}; }

// The panel on a black column, over a model whose service logs the commands it sends. Tests drive
// the model or the widgets, then compare the label texts with own.log; take() empties the log, so
// each check sees only what came after the one before.
class SettingToolViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::fillBackground(&column, ui::QD_Color::qd_black_1());
        view = new SettingToolView(&model, {0, 100}, {-50, 100}, &column);
        view->resize(208, 560);
        column.resize(208, 560);
        column.show();
        drainMain();
    }
    QString text(SettingRow row) const { return view->valueLabel(row)->text(); }
    // The thumb's centre along a 208 - 32 wide slider: 8 + (width - 16) x fraction.
    double thumbX(SettingRow row, double fraction) const { return 8 + (view->slider(row)->width() - 16) * fraction; }

    OwnAdjustService own;
    SettingToolViewModel model{own.service};
    // Declared after the model, so it is destroyed before it and takes its child, the view, along
    // while the model the view points to is still alive.
    QWidget column;
    SettingToolView* view = nullptr;
};

TEST_F(SettingToolViewTest, TheResetButtonBringsTheNeutralTextsAndKeepsExposure) {
    model.setSaturation(90);
    model.setBrightness(10);
    model.setContrast(70);
    model.setWbTemperature(13);
    model.setWbTint(100);
    model.setExposure(64);
    model.setTorch(33);
    model.setOpenTorch(true);
    // Saturation shows two units for each value away from 50, brightness three: (90 - 50) x 2 = 80
    // and (10 - 50) x 3 = -120.
    EXPECT_EQ(text(SettingRow::saturation), "80.0");
    EXPECT_EQ(text(SettingRow::brightness), "-120.0");
    EXPECT_EQ(text(SettingRow::wbTemperature), "844 k");
    EXPECT_EQ(text(SettingRow::torch), "0.33");
    EXPECT_TRUE(view->torchSwitch()->isChecked());
    // Drops the commands of the setters above, so that the next take() holds the click's alone.
    own.log->take();
    QTest::mouseClick(view->resetButton(), Qt::LeftButton);
    // The whole list is compared, so a missing, extra or reordered command fails. Exposure was set
    // to 64 and gets no command, which is why its text stays below.
    EXPECT_EQ(own.log->take(), (std::vector{camera(22, 50), camera(20, 50), camera(21, 0), camera(23, 0),
                                            camera(17, 50), camera(18, 50), camera(24, 1), camera(25, 0)}));
    EXPECT_EQ(text(SettingRow::saturation), "0.0");
    EXPECT_EQ(text(SettingRow::brightness), "0.0");
    EXPECT_EQ(text(SettingRow::contrast), "0.0");
    EXPECT_EQ(text(SettingRow::wbTemperature), "3250 k");
    EXPECT_EQ(text(SettingRow::wbTint), "0");
    EXPECT_EQ(text(SettingRow::torch), "0.01");
    EXPECT_EQ(text(SettingRow::exposure), "64");
    EXPECT_FALSE(view->torchSwitch()->isChecked());
    EXPECT_EQ(view->torchSwitch()->knobOffset(), -9);
    EXPECT_TRUE(own.log->take().empty()) << "the panel's own updates write nothing back";
}

// Contrast's neutral value is 0, and on the fixture's -50...100 track that lies at 50 / 150, one
// third. The thumb's centre is then 8 + 160 / 3 = 61.3, read at pixel 61.
TEST_F(SettingToolViewTest, ContrastsNeutralValueSitsAtOneThirdOfItsTrack) {
    const QImage image = grabImage(view->slider(SettingRow::contrast));
    const QColor thumb(0x61, 0x61, 0x61);
    EXPECT_TRUE(near(pixel(image, QPoint(int(thumbX(SettingRow::contrast, 1.0 / 3)), 12)), thumb, 6));
    // Saturation 50 of 0...100 sits in the middle.
    EXPECT_TRUE(near(
        pixel(grabImage(view->slider(SettingRow::saturation)), QPoint(int(thumbX(SettingRow::saturation, 0.5)), 12)),
        thumb, 6));
}

TEST_F(SettingToolViewTest, TwoSwitchClicksSendTwoCommandsAndTheKnobEndsLeft) {
    QTest::mouseClick(view->torchSwitch(), Qt::LeftButton);
    EXPECT_TRUE(model.openTorch());
    EXPECT_EQ(view->torchSwitch()->knobOffset(), 9);
    QTest::mouseClick(view->torchSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model.openTorch());
    EXPECT_EQ(own.log->take(), (std::vector{camera(23, 1), camera(23, 0)}));
    EXPECT_EQ(view->torchSwitch()->knobOffset(), -9);
}

TEST_F(SettingToolViewTest, HoveringResetChangesOnlyItsTextColour) {
    auto* button = view->resetButton();
    const QImage rest = grabImage(button);
    const QColor backdrop = ui::QD_Color::qd_black_1();
    // The hovered picture has to be grabbed before mouseLeave, which ends the state under test.
    mouseEnter(button, {2, 2});
    const QImage hovered = grabImage(button);
    mouseLeave(button);
    ASSERT_EQ(rest.size(), hovered.size());
    // How much of a pixel the text covers, read against the text colour it was drawn in.
    auto coverage = [&](const QColor& shown, const QColor& ink) {
        // Takes a pixel as backdrop + t x (ink - backdrop) and solves for t by projecting one
        // difference on the other: bare backdrop gives 0, full ink 1, a half-covered edge about
        // 0.5. The ink must differ from the backdrop, or the divisor is 0.
        const double d[3] = {double(ink.red() - backdrop.red()), double(ink.green() - backdrop.green()),
                             double(ink.blue() - backdrop.blue())};
        const double s[3] = {double(shown.red() - backdrop.red()), double(shown.green() - backdrop.green()),
                             double(shown.blue() - backdrop.blue())};
        return (d[0] * s[0] + d[1] * s[1] + d[2] * s[2]) / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    int changed = 0;
    for (int y = 0; y < rest.height(); ++y)
        for (int x = 0; x < rest.width(); ++x) {
            const QColor a = rest.pixelColor(x, y), b = hovered.pixelColor(x, y);
            if (a == b) continue;
            ++changed;
            // The same glyphs in the other colour: each pixel keeps its coverage.
            EXPECT_NEAR(coverage(a, ui::QD_Color::qd_brand()), coverage(b, ui::QD_Color::qd_brand_1()), 0.12)
                << x << "," << y;
        }
    // Without this, two identical pictures would pass, since the loop skips equal pixels.
    EXPECT_GT(changed, 10);
    EXPECT_TRUE(near(pixel(hovered, {0, 0}), pixel(rest, {0, 0}), 0)) << "no backdrop of its own";
}

TEST_F(SettingToolViewTest, OneDragStepOneCommand) {
    auto* slider = view->slider(SettingRow::brightness);
    // Brightness starts at 50, so its thumb is at 88 and one value is 160 / 100 = 1.6 wide. Twenty
    // steps of 3.2 make 64, or 40 values: 50 becomes 90, shown as (90 - 50) x 3 = 120.
    const double start = thumbX(SettingRow::brightness, 0.5);
    const double perValue = (slider->width() - 16) / 100.0;
    mousePress(slider, {start, 12});  // the track takes the press as the first step
    std::vector<int> written{model.brightness()};
    for (int step = 1; step <= 20; ++step) {
        mouseMove(slider, {start + step * perValue * 2, 12});  // two values a step
        written.push_back(model.brightness());
    }
    mouseRelease(slider, {start + 20 * perValue * 2, 12});
    const auto sent = own.log->take();
    // One command for the press and one for each of the 20 moves; the release at the last position
    // adds none. It must stop the test on failure, because the loop indexes written by the size of
    // sent.
    ASSERT_EQ(sent.size(), 21u);
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], camera(20, written[i])) << i;
    EXPECT_EQ(written.back(), 90);
    EXPECT_EQ(text(SettingRow::brightness), "120.0");
}

// SetUp has already shown the panel, so this hides and shows it repeatedly. Each registration left
// over would answer the post with eight more commands: two would give 16.
TEST_F(SettingToolViewTest, ShownHiddenAndShownAgainRegistersOnce) {
    view->hide();
    view->show();
    view->hide();
    own.log->take();
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
    drainMain();
    EXPECT_TRUE(own.log->take().empty()) << "hidden: not registered";
    view->show();
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
    drainMain();
    EXPECT_EQ(own.log->take().size(), 8u) << "one reset";
}

class SettingToolViewOnAPhone : public StreamingPhonesFixture {};

TEST_F(SettingToolViewOnAPhone, TheResetClickSendsEightCommandsInOrder) {
    startModel();
    auto phone1 = streamFrom(*phone, "127.0.0.2");
    // Waits until the phone's picture arrives, so the link is streaming before the click.
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    SettingToolViewModel settings;
    SettingToolView view(&settings);
    view.resize(208, 560);
    view.show();
    QTest::mouseClick(view.resetButton(), Qt::LeftButton);
    const PhoneCommand eight[] = {{9, 22, 50}, {9, 20, 50}, {9, 21, 0}, {9, 23, 0},
                                  {9, 17, 50}, {9, 18, 50}, {9, 24, 1}, {9, 25, 0}};
    for (const auto& expected : eight) EXPECT_EQ(nextCameraCommand(*phone1.link), expected);
    // Waits a little longer to prove that no ninth command follows.
    EXPECT_FALSE(nextCameraCommand(*phone1.link, 200ms).has_value());
}

}  // namespace
}  // namespace velorin::testing
