// SPDX-License-Identifier: GPL-3.0-or-later
// The chroma-key board on the real road: its range reaches the chroma-key
// stage through the controller, so a green camera picture is keyed away over
// a background picture, or comes back.
#include <gtest/gtest.h>

#include "sources/capture/WebcamService.h"
#include "support/PictureFiles.h"
#include "support/SteadyCamera.h"
#include "tests/home/ComposingFixture.h"
#include "ui/tools/HSVBoard.h"

namespace velorin::testing {
namespace {

class HueRingRoad : public ComposingFixture {
protected:
    void SetUp() override {
        ComposingFixture::SetUp();
        camera.install("green-cam");
        WebcamService::shared().start(std::string("green-cam"));
    }
    void TearDown() override {
        camera.uninstall();
        ComposingFixture::TearDown();
    }
    test::SteadyCamera camera{test::bt601Colours()[4]};  // green
};

TEST_F(HueRingRoad, ARangeOverGreenKeysTheCameraAndARangeAwayBringsItBack) {
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 255, 0); }, 5s)) << "no green camera composed";
    // A red picture behind the camera.
    const std::string red = home->path() + "/red.png";
    ASSERT_TRUE(test::writeFlatPicture(red, 320, 180, {0, 0, 255, 255}));
    auto item = std::make_shared<BackgroundItem>();
    item->local = true;
    item->url = red;
    model->changeBackground(item);
    model->adjustService()->addAdjust(model->adjustService()->adjustFactory()->chromaKeyAdjust);

    HueRangeState state;
    ui::HSVBoard board(&state, 82, 100, 93, [this](double l, double u) { model->setChromaKeyHueRange(l, u); });
    state.setRange({0.6, 0.7});
    board.rangeDidChange();
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 255, 0); }, 5s)) << "green was keyed by 0.6...0.7";
    state.setRange({0.3, 0.4});  // green's hue is one third
    board.rangeDidChange();
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 0, 255); }, 5s)) << "the background does not show";
    state.setRange({0.6, 0.7});
    board.rangeDidChange();
    ASSERT_TRUE(runUntil([&] { return output->centreIs(0, 255, 0); }, 5s)) << "the camera did not come back";
}

}  // namespace
}  // namespace velorin::testing
