// SPDX-License-Identifier: GPL-3.0-or-later
// The tool panels as a person sees them, drawn on Xvfb into build/screenshots/:
// each panel in a 208-wide column of the home screen's colour.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "tests/ui/support/Screenshot.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/shell/QD_Color.h"
#include "ui/tools/HSVBoard.h"
#include "ui/tools/SettingToolView.h"
#include "ui/widgets/Labels.h"

namespace velorin::testing {
namespace {

// A top-level column holding `panel`.
std::unique_ptr<QWidget> column(QWidget* panel, QSize size, const QColor& colour = ui::QD_Color::qd_black_1()) {
    auto window = std::make_unique<QWidget>();
    ui::fillBackground(window.get(), colour);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    panel->setParent(window.get());
    layout->addWidget(panel);
    window->setFixedSize(size);
    return window;
}

TEST(ToolScreenshots, CameraSettings) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    auto window = column(new ui::SettingToolView(&model), {208, 600});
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
    board->rangeDidChange();
    auto window = column(board, {240, 256}, ui::QD_Color::qd_black_2());
    EXPECT_FALSE(saveScreenshot(window.get(), "tools-hue-ring").isEmpty());
}

}  // namespace
}  // namespace velorin::testing
