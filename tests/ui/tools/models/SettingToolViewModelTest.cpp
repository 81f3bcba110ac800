// SPDX-License-Identifier: GPL-3.0-or-later
// The camera settings model against an adjust service of the test's own: what
// each assignment and the reset send, what the texts say, and that nothing
// goes out while no scene has a source.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/SettingToolViewModel.h"
#include "ui/tools/models/SettingValueText.h"

namespace velorin::testing {
namespace {

// Builds the command expected in the log for one camera setting: category 9, the action code, the
// value, and a flag that the label was stored as an integer. The tests that send commands pair a
// model with their own adjust service, whose log takes the place of the shared phone registry. A
// setter stores its value, signals the change and sends a command, and the log's take empties it,
// so successive checks see only what was sent since the last one. The remaining tests cover the
// display texts, which send nothing.
SentCommand camera(int64_t action, int64_t label) { return {9, action, label, true}; }

TEST(SettingToolViewModelTest, StartsNeutralAndSendsNothingWhenMade) {
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    EXPECT_EQ(model.saturation(), 50);
    EXPECT_EQ(model.brightness(), 50);
    EXPECT_EQ(model.contrast(), 0);
    EXPECT_EQ(model.wbTemperature(), 50);
    EXPECT_EQ(model.wbTint(), 50);
    EXPECT_EQ(model.exposure(), 50);
    EXPECT_EQ(model.torch(), 100);
    EXPECT_FALSE(model.openTorch());
    // Building the model must not push its starting values to the phone, which would overwrite
    // settings already in use there.
    EXPECT_TRUE(own.log->take().empty());
}

TEST(SettingToolViewModelTest, EveryAssignmentStoresAnnouncesAndSendsItsCode) {
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    struct Case {
        const char* signal;
        void (SettingToolViewModel::*set)(int);
        int (SettingToolViewModel::*get)() const;
        int value;
        int64_t action;
    } cases[] = {
        {SIGNAL(saturationChanged()), &SettingToolViewModel::setSaturation, &SettingToolViewModel::saturation, 0, 22},
        {SIGNAL(brightnessChanged()), &SettingToolViewModel::setBrightness, &SettingToolViewModel::brightness, 70, 20},
        {SIGNAL(contrastChanged()), &SettingToolViewModel::setContrast, &SettingToolViewModel::contrast, -50, 21},
        {SIGNAL(wbTemperatureChanged()), &SettingToolViewModel::setWbTemperature, &SettingToolViewModel::wbTemperature,
         13, 17},
        {SIGNAL(wbTintChanged()), &SettingToolViewModel::setWbTint, &SettingToolViewModel::wbTint, 100, 18},
        {SIGNAL(exposureChanged()), &SettingToolViewModel::setExposure, &SettingToolViewModel::exposure, 80, 10},
        {SIGNAL(torchChanged()), &SettingToolViewModel::setTorch, &SettingToolViewModel::torch, 33, 24},
        // No clamping: the sliders keep the ranges.
        {SIGNAL(brightnessChanged()), &SettingToolViewModel::setBrightness, &SettingToolViewModel::brightness, 150, 20},
    };
    // The setters are called twice with one value, so two signals and two commands are expected:
    // there is no check for an unchanged value. The new spy and the emptied log keep the cases
    // from counting each other's calls.
    for (const auto& c : cases) {
        QSignalSpy spy(&model, c.signal);
        (model.*c.set)(c.value);
        (model.*c.set)(c.value);  // the same value again is sent again
        EXPECT_EQ((model.*c.get)(), c.value) << c.action;
        EXPECT_EQ(spy.count(), 2) << c.action;
        EXPECT_EQ(own.log->take(), (std::vector{camera(c.action, c.value), camera(c.action, c.value)})) << c.action;
    }
    QSignalSpy torchSpy(&model, SIGNAL(openTorchChanged()));
    model.setOpenTorch(true);
    model.toggleOpenTorch();
    model.setOpenTorch(false);
    EXPECT_EQ(torchSpy.count(), 3);
    // Set to true sends 1, the toggle turns that into 0, and setting false again still sends a
    // second 0.
    EXPECT_EQ(own.log->take(), (std::vector{camera(23, 1), camera(23, 0), camera(23, 0)}));
}

TEST(SettingToolViewModelTest, ResetSendsEightInOrderKeepsExposureAndRunsOnTheToolbarReset) {
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    model.setExposure(77);
    model.setTorch(90);
    model.setOpenTorch(true);
    // Throws away the three commands from the setup above, so the next take holds the reset's
    // alone.
    own.log->take();
    // The order is part of the check, since the vectors are compared element by element.
    // Exposure's action 10 is absent, which is why its value survives the reset below.
    const std::vector<SentCommand> eight{camera(22, 50), camera(20, 50), camera(21, 0), camera(23, 0),
                                         camera(17, 50), camera(18, 50), camera(24, 1), camera(25, 0)};
    model.reset();
    EXPECT_EQ(own.log->take(), eight);
    EXPECT_EQ(model.exposure(), 77);
    // The reset leaves torch at 1, not at the 100 a new model starts with, in line with the
    // command 24 carrying 1.
    EXPECT_EQ(model.torch(), 1);
    EXPECT_FALSE(model.openTorch());

    // The toolbar's reset, while registered: once, even after a second registration.
    model.addObservers();
    // With two live registrations the log would hold sixteen commands instead of eight.
    model.addObservers();
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeScene);  // ignored by this model
    drainMain();
    EXPECT_EQ(own.log->take(), eight);
    model.removeObservers();
    // Posted after removal, so the log must stay empty even once the queue has run.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
    drainMain();
    EXPECT_TRUE(own.log->take().empty());
}

TEST(SettingToolViewModelTest, WithoutASourceValuesChangeAndNothingGoesOut) {
    // No device id means no scene is switched in, so commands have no phone to go to.
    OwnAdjustService own(std::nullopt);
    SettingToolViewModel model(own.service);
    QSignalSpy spy(&model, SIGNAL(brightnessChanged()));
    model.setBrightness(70);
    model.reset();
    // One signal from the setter and one from the reset: the model keeps working for the panel
    // while nothing is sent.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(model.brightness(), 50);
    EXPECT_TRUE(own.log->take().empty());
}

// The text is the value's share of 6500 with the fraction dropped. Exact arithmetic gives 845 for
// 13, but the single-precision product falls just short of it, hence 844; 26, 52, 53 and 59 also
// come out one lower. Switching to double or to rounding would break these cases.
TEST(SettingToolViewModelTest, TemperatureTextInSinglePrecision) {
    const std::pair<int, const char*> cases[] = {{0, "0 k"},     {13, "844 k"},  {26, "1689 k"}, {50, "3250 k"},
                                                 {52, "3379 k"}, {53, "3444 k"}, {59, "3834 k"}, {100, "6500 k"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(SettingToolViewModel::wbTemperatureText(value), text) << value;
    OwnAdjustService own;
    SettingToolViewModel model(own.service);
    EXPECT_EQ(model.wbTemperatureText(), "3250 k");
}

TEST(SettingToolViewModelTest, ValueTexts) {
    // Saturation shows twice the distance from 50, so 51 gives 2.0. Brightness and tint show three
    // times that distance, so 0 gives -150, with a decimal for brightness and none for tint.
    // Contrast and exposure show the value itself. Torch shows hundredths without needless zeros
    // but keeps one decimal: 33 gives 0.33 and 100 gives 1.0.
    const std::tuple<SettingRow, int, const char*> cases[] = {
        {SettingRow::saturation, 50, "0.0"},
        {SettingRow::saturation, 100, "100.0"},
        {SettingRow::saturation, 0, "-100.0"},
        {SettingRow::saturation, 51, "2.0"},
        {SettingRow::brightness, 0, "-150.0"},
        {SettingRow::brightness, 100, "150.0"},
        {SettingRow::brightness, 50, "0.0"},
        {SettingRow::contrast, -50, "-50.0"},
        {SettingRow::contrast, 100, "100.0"},
        {SettingRow::contrast, 0, "0.0"},
        {SettingRow::wbTemperature, 13, "844 k"},
        {SettingRow::wbTint, 50, "0"},
        {SettingRow::wbTint, 100, "150"},
        {SettingRow::wbTint, 0, "-150"},
        {SettingRow::exposure, 42, "42"},
        {SettingRow::torch, 100, "1.0"},
        {SettingRow::torch, 33, "0.33"},
        {SettingRow::torch, 1, "0.01"},
        {SettingRow::torch, 0, "0.0"},
        {SettingRow::torch, 7, "0.07"},
    };
    for (const auto& [row, value, text] : cases)
        EXPECT_EQ(settingValueText(row, value), text) << int(row) << " " << value;
}

}  // namespace
}  // namespace velorin::testing
