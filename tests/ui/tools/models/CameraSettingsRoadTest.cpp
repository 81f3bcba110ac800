// SPDX-License-Identifier: GPL-3.0-or-later
// The camera settings model on the real road: a phone of the current scene
// reads each setting off its link, and a local camera of the current scene
// recolours the composed picture.
#include <gtest/gtest.h>

#include "tests/home/ComposingFixture.h"
#include "sources/capture/WebcamService.h"
#include "support/SteadyCamera.h"
#include "tests/home/StreamingPhones.h"
#include "ui/tools/models/SettingToolViewModel.h"

namespace velorin::testing {
namespace {

class CameraSettingsToAPhone : public StreamingPhonesFixture {};

TEST_F(CameraSettingsToAPhone, EachSettingReachesThePhoneInOrder) {
    startModel();
    auto phone1 = streamFrom(*phone, "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    drain();
    SettingToolViewModel settings;  // the shared adjust service, as the controller's

    settings.setBrightness(70);
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 20, 70));
    settings.setBrightness(70);
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 20, 70)) << "the same value is sent again";
    settings.setOpenTorch(true);
    settings.setOpenTorch(false);
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 23, 1));
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 23, 0));

    settings.reset();
    const PhoneCommand eight[] = {{9, 22, 50}, {9, 20, 50}, {9, 21, 0}, {9, 23, 0},
                                  {9, 17, 50}, {9, 18, 50}, {9, 24, 1}, {9, 25, 0}};
    for (const auto& expected : eight) EXPECT_EQ(nextCameraCommand(*phone1.link), expected);

    // A drag over every value: one command per value, in order.
    for (int value = 0; value <= 100; ++value) settings.setContrast(value - 50);
    for (int value = 0; value <= 100; ++value)
        ASSERT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 21, value - 50)) << value;
    EXPECT_FALSE(nextCameraCommand(*phone1.link, 200ms).has_value());
}

class CameraSettingsOnALocalCamera : public ComposingFixture {
protected:
    void SetUp() override {
        ComposingFixture::SetUp();
        camera.install("settings-cam");
        WebcamService::shared().start(std::string("settings-cam"));
    }
    void TearDown() override {
        camera.uninstall();
        ComposingFixture::TearDown();
    }
    // The composed centre's blue, once frames keep coming.
    int centreLevel() {
        const auto c = output->centre();
        return c ? (*c)[0] : -1;
    }
    bool centreSettlesAt(std::function<bool(int)> wanted) {
        return runUntil([&] { return wanted(centreLevel()); }, 5s);
    }

    test::SteadyCamera camera{test::bt601Colours()[2]};  // mid grey
};

TEST_F(CameraSettingsOnALocalCamera, BrightnessLightensAndDarkensAndTheResetBringsTheCameraBack) {
    ASSERT_TRUE(centreSettlesAt([](int level) { return std::abs(level - 128) < 8; })) << centreLevel();
    const int own = centreLevel();
    SettingToolViewModel settings;
    settings.setBrightness(80);
    ASSERT_TRUE(centreSettlesAt([&](int level) { return level > own + 30; })) << centreLevel();
    settings.setBrightness(20);
    ASSERT_TRUE(centreSettlesAt([&](int level) { return level >= 0 && level < own - 30; })) << centreLevel();
    settings.setContrast(100);
    settings.setSaturation(0);
    settings.reset();
    ASSERT_TRUE(centreSettlesAt([&](int level) { return std::abs(level - own) <= 2; })) << centreLevel();
}

}  // namespace
}  // namespace velorin::testing
