// SPDX-License-Identifier: GPL-3.0-or-later
// Window backgrounds through the home controller on a private X server: each
// scene keeps the window chosen for it, and selecting the scene brings that
// window back into the composed picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "core/NotificationDefines.h"
#include "home/ComposedFrames.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"
#include "platform/notify/NotificationCenter.h"
#include "support/XvfbSession.h"  // last: Xlib's macros

namespace velorin::testing {
namespace {

// Whether the centre of the last composed frame has the colour 0xRRGGBB.
bool centreIs(ComposedFrames& output, uint32_t colour) {
    return output.centreIs(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 8);
}

class HomeWindowBackgroundTest : public HomeFixture {
protected:
    void SetUp() override {
        if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start());
        if (const char* display = getenv("DISPLAY")) previousDisplay = display;
        setenv("DISPLAY", x.name().c_str(), 1);
        HomeFixture::SetUp();
        startModel();
        output = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
    }
    void TearDown() override {
        if (model) model->stopAllBackgrounds();
        output.reset();
        if (model) HomeFixture::TearDown();
        if (previousDisplay) setenv("DISPLAY", previousDisplay->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // A new scene, selected, that shows `window` as its background.
    ScenesItemRef sceneShowing(Window window) {
        auto scene = model->newScene();
        drain();
        model->selectScene(scene);
        drain();
        auto item = std::make_shared<AppScreenItem>();
        item->windowID = static_cast<uint32_t>(window);
        item->setCapture(true);
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::addScreen, item);
        drain();
        return scene;
    }

    XvfbSession x;
    std::optional<std::string> previousDisplay;
    std::shared_ptr<ComposedFrames> output;
};

TEST_F(HomeWindowBackgroundTest, SelectingASceneBringsBackItsOwnWindow) {
    constexpr uint32_t kGreen = 0x00AA00, kBlue = 0x0000AA;
    const Window green = x.createWindow({0, 0, 320, 180, kGreen});
    const Window blue = x.createWindow({400, 0, 320, 180, kBlue});

    auto first = sceneShowing(green);
    ASSERT_TRUE(runUntil([&] { return centreIs(*output, kGreen); }, 5s));
    auto second = sceneShowing(blue);
    ASSERT_TRUE(runUntil([&] { return centreIs(*output, kBlue); }, 5s));
    ASSERT_TRUE(first->backgroundSource && second->backgroundSource);
    EXPECT_EQ(first->backgroundSource->windowID, static_cast<uint32_t>(green));
    EXPECT_EQ(second->backgroundSource->windowID, static_cast<uint32_t>(blue));

    for (const auto& [scene, colour] : {std::pair{first, kGreen}, {second, kBlue}, {first, kGreen}}) {
        model->selectScene(scene);
        drain();
        EXPECT_TRUE(runUntil([&, colour = colour] { return centreIs(*output, colour); }, 5s)) << std::hex << colour;
    }
}

}  // namespace
}  // namespace velorin::testing
