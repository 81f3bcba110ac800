// SPDX-License-Identifier: GPL-3.0-or-later
// The background and filter models on the real road: their choices reach the
// controller, so the composed picture shows a built-in background through the
// chroma key, an imported movie until a built-in replaces it, and the
// camera's colour through a look (or its own colour with the original entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/VImageConvert.h"
#include "engine/color/FilterHub.h"
#include "platform/bundle/Bundle.h"
#include "platform/imaging/ImageFile.h"
#include "sources/capture/WebcamService.h"
#include "support/MovieMaker.h"
#include "support/SteadyCamera.h"
#include "tests/home/ComposingFixture.h"
#include "tests/ui/tools/models/ToolModelSupport.h"
#include "ui/tools/models/BackgroundToolViewModel.h"
#include "ui/tools/models/FilterViewModel.h"

namespace velorin::testing {
namespace {

// A controller composing a local camera of one colour.
class ToolRoad : public ComposingFixture {
protected:
    void startCamera(const test::YuvColour& colour) {
        camera = std::make_unique<test::SteadyCamera>(colour);
        camera->install("steady-cam");
        WebcamService::shared().start(std::string("steady-cam"));
    }
    void TearDown() override {
        if (camera) camera->uninstall();
        ComposingFixture::TearDown();
    }
    bool centreSettlesAt(const std::array<int, 3>& bgr, int tolerance = 16) {
        return runUntil([&] { return output->centreIs(bgr[0], bgr[1], bgr[2], tolerance); }, 5s);
    }
    std::string centreText() {
        const auto c = output->centre();
        return c ? std::to_string((*c)[0]) + "," + std::to_string((*c)[1]) + "," + std::to_string((*c)[2]) : "none";
    }

    std::unique_ptr<test::SteadyCamera> camera;
};

TEST_F(ToolRoad, ABuiltInThroughTheChromaKeyThenAMovieUntilABuiltInStopsIt) {
    startCamera(test::bt601Colours()[4]);  // green
    ASSERT_TRUE(centreSettlesAt({0, 255, 0})) << centreText();
    auto chooser = std::make_shared<FakeChooser>();
    BackgroundToolViewModel backgrounds(model->adjustService(), chooser);
    backgrounds.appear();
    model->setChromaKeyHueRange(0.3, 0.4);  // the home view's range, over green
    backgrounds.toolItemTapped(backgrounds.bgToolItems()[1]);  // chroma key
    ASSERT_GE(backgrounds.bgItems().size(), 10u);

    // The built-in's own centre colour, read from its file.
    const auto builtIn = backgrounds.bgItems()[2];
    ASSERT_EQ(builtIn->url, "bg_3");
    const auto path = bundle::imageAssetPath("bg_3");
    ASSERT_TRUE(path);
    const auto picture = imaging::readImageFile(*path);
    ASSERT_TRUE(picture);
    const auto bgra = VImageConvert::cgImageToBuffer(picture);
    ASSERT_FALSE(bgra.empty());
    const uint8_t* middle = bgra.view().row(picture->height() / 2) + 4 * (picture->width() / 2);
    backgrounds.selectBackground(builtIn);
    EXPECT_TRUE(centreSettlesAt({middle[0], middle[1], middle[2]}, 20)) << centreText();

    const std::string movie = home->path() + "/clip.MP4";
    ASSERT_TRUE(test::makeMovie(movie, {.seconds = 0.3, .colour = "0xFF0000"}));
    chooser->answer = movie;
    backgrounds.openImportPanel();
    ASSERT_TRUE(runUntil([&] { return model->playVideo(); })) << "the imported movie does not play";
    EXPECT_TRUE(centreSettlesAt({0, 0, 255})) << centreText();

    backgrounds.selectBackground(builtIn);
    ASSERT_TRUE(runUntil([&] { return !model->playVideo(); }));
    EXPECT_FALSE(model->backgroundSources()->displayLinkRunning());
    EXPECT_TRUE(centreSettlesAt({middle[0], middle[1], middle[2]}, 20)) << centreText();
    backgrounds.disappear();
}

TEST_F(ToolRoad, ALookColoursTheCameraAsTheFilterHubDoesAndTheOriginalBringsItsOwnColour) {
    startCamera(test::bt601Colours()[2]);  // grey
    ASSERT_TRUE(centreSettlesAt({128, 128, 128})) << centreText();
    dispatch::RunLoop::runFor(std::chrono::milliseconds(100));
    const auto own = *output->centre();
    FilterViewModel filters(model->adjustService());
    filters.appear();
    ASSERT_EQ(filters.filterItems().size(), 36u);

    // The first look that visibly changes the camera's colour.
    std::array<int, 3> expected{};
    FilterItemRef look;
    for (std::size_t i = 1; i < filters.filterItems().size() && !look; ++i) {
        const auto& item = filters.filterItems()[i];
        ASSERT_TRUE(item->lutPath());
        FilterHub hub;
        hub.loadLutModelHub(*item->lutPath());
        uint8_t pixel[4] = {uint8_t(own[0]), uint8_t(own[1]), uint8_t(own[2]), 255};
        hub.effectHub(pixel, 1, 1);
        int gap = 0;
        for (int c = 0; c < 3; ++c) gap = std::max(gap, std::abs(int(pixel[c]) - own[c]));
        if (gap >= 16) {
            look = item;
            expected = {pixel[0], pixel[1], pixel[2]};
        }
    }
    ASSERT_TRUE(look) << "no look changes grey";
    filters.selectFilter(look);
    EXPECT_TRUE(centreSettlesAt(expected, 3)) << *look->name() << ": " << centreText();
    filters.selectFilter(filters.filterItems()[0]);  // the original
    EXPECT_TRUE(centreSettlesAt(own, 3)) << centreText();
    filters.disappear();
}

}  // namespace
}  // namespace velorin::testing
