// SPDX-License-Identifier: GPL-3.0-or-later
// Window backgrounds through the home controller on a private X server: each
// scene keeps the window chosen for it, and selecting the scene brings that
// window back into the composed picture; a Desktop background shows none of
// our own windows in the camera picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "core/NotificationDefines.h"
#include "home/ComposedFrames.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/screen/Geometry.h"
#include "sources/capture/CaptureType.h"
#include "BuildPaths.h"
#include "camera-extension/PngFile.h"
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
        camera = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::extensionSink, camera);
    }
    void TearDown() override {
        if (model) model->stopAllBackgrounds();
        output.reset();
        camera.reset();
        if (model) HomeFixture::TearDown();
        if (previousDisplay) setenv("DISPLAY", previousDisplay->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // A new scene, selected, that shows `window` (the whole display: 666666) as its background.
    ScenesItemRef sceneShowing(unsigned long window) {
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
    std::shared_ptr<ComposedFrames> camera;  // what the virtual camera gets
};

// Whether `frames` show 0xRRGGBB all over `r` (screen and layout coordinates
// are one: the display is 1280 x 720).
bool showsOnlyIn(ComposedFrames& frames, const screen::Rect& r, uint32_t colour) {
    return frames.showsOnly(r.x, r.y, r.width, r.height, colour);
}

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

// The window shown as background closes: the camera picture and the preview
// lose it at once, the preview says so, the scene forgets it, and the next
// choice of background takes the word away.
TEST_F(HomeWindowBackgroundTest, AWindowThatClosesLeavesTheCameraAndThePreviewAndSaysSo) {
    constexpr uint32_t kGreen = 0x00AA00;
    const Window green = x.createWindow({0, 0, 320, 180, kGreen});
    auto scene = sceneShowing(green);
    ASSERT_TRUE(runUntil([&] { return centreIs(*camera, kGreen) && model->backgroundFrame(); }, 5s));
    log::Capture lines;
    XDestroyWindow(x.display(), green);
    XSync(x.display(), 0);
    const BackgroundsModel& backgrounds = model->backgroundsModel();
    ASSERT_TRUE(runUntil([&] { return backgrounds.backgroundEnded(); }, 5s));
    EXPECT_EQ(lines.countContaining("The window background ended"), 1u);
    EXPECT_EQ(model->backgroundFrame(), nullptr);
    EXPECT_EQ(scene->backgroundSource, nullptr);
    EXPECT_FALSE(model->backgroundSources()->windowCaptureRunning());
    // The camera's next frames hold nothing of it (black: nothing else is composed).
    ASSERT_TRUE(runUntil([&] { return centreIs(*camera, 0x000000); }, 5s));
    for (const auto& element : model->layer()->snapshotElements())
        EXPECT_NE(element.type(), ElementType::background);

    model->backgroundsModel().restoreBackground(nullptr);
    EXPECT_FALSE(backgrounds.backgroundEnded());
}

// Our window, framed by the window manager, and our popup (made on another
// connection of ours, as the toolkit's are) over another program's window:
// the Desktop background in the camera picture and the recording shows that
// window's pixels there, and nothing of ours.
TEST_F(HomeWindowBackgroundTest, ADesktopBackgroundShowsTheOtherWindowWhereOursAre) {
    ASSERT_TRUE(x.startWindowManager());
    constexpr uint32_t kTest = 0xC83CB4, kOurs = 0x2040E0, kMenu = 0xE02020;
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {40, 40, 1200, 640, kTest, "Other"}));
    const Window main = x.createWindow({300, 200, 320, 200, kOurs, "Velorin", getpid()});
    ASSERT_TRUE(x.waitClientCount(2));
    const auto box = x.outerFrame(main);
    const screen::Rect frame{box.x, box.y, box.width, box.height};
    Display* toolkit = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(toolkit);
    const screen::Rect menu{700, 150, 200, 120};
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kMenu;
    attributes.override_redirect = 1;
    XMapRaised(toolkit, XCreateWindow(toolkit, DefaultRootWindow(toolkit), menu.x, menu.y, menu.width, menu.height, 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                      &attributes));
    XSync(toolkit, 0);

    sceneShowing(kWholeDisplayWindowID);
    const screen::Rect beside{900, 400, 200, 150};  // the other window, where nothing of ours is
    ASSERT_TRUE(runUntil([&] { return showsOnlyIn(*camera, beside, kTest); }, 5s)) << "no Desktop background";
    for (auto* frames : {camera.get(), output.get()}) {
        EXPECT_TRUE(showsOnlyIn(*frames, frame, kTest)) << "our window or its title bar shows";
        EXPECT_TRUE(showsOnlyIn(*frames, menu, kTest)) << "our popup shows";
    }
    std::lock_guard lock(camera->mutex);
    ASSERT_TRUE(camera->last);
    std::filesystem::create_directories(VELORIN_TEST_OUTPUT_DIR);
    EXPECT_TRUE(test::savePng(*camera->last, std::string(VELORIN_TEST_OUTPUT_DIR) + "/desktop-camera-picture.png"));
    XCloseDisplay(toolkit);
}

}  // namespace
}  // namespace velorin::testing
