// SPDX-License-Identifier: GPL-3.0-or-later
// Frame routing and preview: still backgrounds (size, blur, removal, names),
// the camera box and its element, the camera picture made by the current
// source alone, and the floating window's share of the pictures.
#include <time.h>

#include <filesystem>

#include "core/VImageConvert.h"
#include "home/ShareScenesData.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"
#include "tests/home/FrameHelpers.h"
#include "tests/home/HomeFixture.h"
#include "tests/support/PictureFiles.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

class HomeRoutingTest : public HomeFixture {
protected:
    // A PNG file of width x height with a left-to-right ramp (so a blur shows).
    std::string pictureFile(int width, int height) {
        const std::string path = home->path() + "/bg-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        EXPECT_TRUE(test::writePicture(path, test::rampPicture(width, height)));
        return path;
    }
    BackgroundItemRef localItem(const std::string& path) {
        auto item = std::make_shared<BackgroundItem>();
        item->local = true;
        item->url = path;
        return item;
    }
    // Chooses the picture and runs the main queue until its decode, done on
    // a worker, has been swapped in.
    void showStill(const BackgroundItemRef& item) {
        const auto before = model->backgroundCVbuffer();
        model->setImageBackground(item);
        ASSERT_TRUE(runUntil([&] { return model->backgroundCVbuffer() != before; }, 10s));
    }
    std::vector<SceneElement> elements() { return model->layer()->snapshotElements(); }
    bool hasBackgroundLayer() {
        for (const auto& element : elements())
            if (element.type() == ElementType::background) return true;
        return false;
    }
};

TEST_F(HomeRoutingTest, StillBackgroundsTakeTheOutputSizeOfTheirWidth) {
    struct Case {
        int width, height, outWidth, outHeight;
    } cases[] = {
        {1280, 20, 1280, 720}, {1281, 20, 1920, 1080}, {1920, 20, 1920, 1080},
        {1921, 20, 3840, 2160}, {1024, 1024, 1280, 720},
    };
    model->setBlurTipValue(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        showStill(localItem(pictureFile(c.width, c.height)));
        auto sharp = model->backgroundCVbuffer();
        ASSERT_TRUE(sharp);
        EXPECT_EQ(sharp->width(), c.outWidth);
        EXPECT_EQ(sharp->height(), c.outHeight);
        EXPECT_EQ(model->frameRoad()->backgroundElement()->buffer(), sharp);  // blur 0: the sharp picture itself
        drain();
        ASSERT_TRUE(model->backgroundFrame());
        EXPECT_EQ(model->backgroundFrame()->width(), c.outWidth);
    }
}

TEST_F(HomeRoutingTest, TheBlurChipBlursACopyAndNoChipShowsNothing) {
    const std::string path = pictureFile(640, 360);
    // Without a blur chip the picture is kept but not shown.
    showStill(localItem(path));
    ASSERT_TRUE(model->backgroundCVbuffer());
    EXPECT_FALSE(hasBackgroundLayer());

    model->setBlurTipValue(50);
    showStill(localItem(path));
    auto sharp = model->backgroundCVbuffer();
    auto shown = model->frameRoad()->backgroundElement()->buffer();
    ASSERT_TRUE(sharp && shown);
    EXPECT_NE(shown, sharp);
    auto expected = VImageConvert::boxBlur(sharp, 0.5f);
    ASSERT_EQ(shown->width(), expected->width());
    for (int y = 0; y < shown->height(); y += 37)
        ASSERT_EQ(0, std::memcmp(pixelAt(shown, 0, y), pixelAt(expected, 0, y), 4 * shown->width())) << y;
    EXPECT_TRUE(hasBackgroundLayer());

    // Back to a sharp picture from the kept original.
    model->applyBackgroundBlur(0);
    EXPECT_EQ(model->frameRoad()->backgroundElement()->buffer(), sharp);
}

TEST_F(HomeRoutingTest, NoBackgroundRemovesTheLayerAndClearsThePreview) {
    model->setBlurTipValue(0);
    showStill(localItem(pictureFile(320, 180)));
    drain();
    ASSERT_TRUE(hasBackgroundLayer());
    ASSERT_TRUE(model->backgroundFrame());
    model->setImageBackground(nullptr);
    EXPECT_FALSE(hasBackgroundLayer());
    EXPECT_EQ(model->backgroundFrame(), nullptr);
    EXPECT_TRUE(model->backgroundCVbuffer());  // kept as it was
    // A move of the blur chip does not bring the removed picture back.
    for (int strength : {0, 50}) {
        model->applyBackgroundBlur(strength);
        drain();
        EXPECT_FALSE(hasBackgroundLayer()) << strength;
        EXPECT_EQ(model->backgroundFrame(), nullptr) << strength;
    }
    // The next background frame stores the same element again.
    model->frameRoad()->updateBackgroundElement(solidFrame(64, 36, 1, 2, 3));
    EXPECT_TRUE(hasBackgroundLayer());
}

TEST_F(HomeRoutingTest, UnreadableOrUnsafeBackgroundsLeaveThePreviousOneInPlace) {
    model->setBlurTipValue(0);
    showStill(localItem(pictureFile(320, 180)));
    auto before = model->backgroundCVbuffer();
    log::Capture capture;
    const char* names[] = {"../secret", "a/b", "a\\b", ".."};
    for (const char* name : names) {
        auto item = std::make_shared<BackgroundItem>();
        item->url = name;
        EXPECT_EQ(model->loadBackgroundImage(*item), nullptr) << name;
        model->setImageBackground(item);
    }
    EXPECT_EQ(capture.countContaining("is no plain name; refused"), 8u);
    auto none = std::make_shared<BackgroundItem>();  // no url
    model->setImageBackground(none);
    model->setImageBackground(localItem(home->path() + "/missing.png"));
    // A picture wider than 16384 pixels is refused after decoding.
    model->setImageBackground(localItem(pictureFile(16385, 1)));
    // The last choice's decode is refused on the worker, after the others.
    EXPECT_TRUE(runUntil([&] { return capture.countContaining("too large; refused") == 1; }, 10s));
    drain();
    EXPECT_EQ(model->backgroundCVbuffer(), before);
}

// Pictures are decoded off the main thread: a picture chosen after a large
// one shows, and the large one, ready later or not, never replaces it.
TEST_F(HomeRoutingTest, ALaterStillBackgroundWinsOverAnEarlierSlowDecode) {
    model->setBlurTipValue(0);
    const auto large = localItem(pictureFile(3840, 2160));
    const auto small = localItem(pictureFile(320, 180));
    model->setImageBackground(large);
    model->setImageBackground(small);
    ASSERT_TRUE(runUntil([&] { return model->backgroundCVbuffer() != nullptr; }, 10s));
    // One more choice of the small picture after both: once it shows, the
    // worker is past the large one.
    const auto first = model->backgroundCVbuffer();
    showStill(small);
    drain();
    for (const auto& shown : {first, model->backgroundCVbuffer(), model->frameRoad()->backgroundElement()->buffer()}) {
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width(), 1280);
        EXPECT_EQ(shown->height(), 720);
    }
}

TEST_F(HomeRoutingTest, CameraBoxFollowsTheCornerTheFullPreviewAndResizes) {
    drain();
    model->layoutCameraBox(false);
    drain();
    EXPECT_EQ(model->cameraBoxSnapshot(), (Rect{612, 352, 160, 90}));
    EXPECT_EQ(model->cameraOffset(), (Size{298, 168}));
    model->layoutCameraBox(true);
    drain();
    EXPECT_EQ(model->cameraBoxSnapshot(), (Rect{0, 0, 788, 458}));

    model->setCameraOffset({10, -4});
    model->resizePreview(1576, 916);
    EXPECT_EQ(model->visioWidth(), 1576);
    EXPECT_EQ(model->cameraBoxWidth(), 1576);
    EXPECT_EQ(model->cameraBoxHeight(), 916);
    EXPECT_EQ(model->cameraOffset(), (Size{20, -8}));
    EXPECT_EQ(model->layer()->layouter().visioWidth(), 1576);
    EXPECT_EQ(model->layer()->layouter().visioHeight(), 916);

    // A preview of 160 x 90 or smaller keeps its box.
    model->resizePreview(160, 200);
    model->layoutCameraBox(false);
    drain();
    EXPECT_EQ(model->cameraBoxWidth(), 160);
    EXPECT_EQ(model->cameraBoxHeight(), 200);
}

TEST_F(HomeRoutingTest, TheCameraRegionMovesOnlyForRealChanges) {
    drain();
    auto frame = solidFrame(32, 24, 0, 0, 0);
    model->frameRoad()->updateCameraElement(nullptr, frame);
    ASSERT_EQ(model->frameRoad()->cameraElement()->roi(), (Rect{0, 0, 788, 458}));
    struct Step {
        Size offset;
        double width;
        std::optional<Rect> region;
    } steps[] = {
        {{0.5, 0.5}, 788, Rect{0, 0, 788, 458}},        // under a point: unchanged
        {{1.5, 0}, 788, Rect{1.5, 0, 788, 458}},        // more than a point
        {{1.5, 0}, 787.75, Rect{1.625, 0, 787.75, 458}},  // any change of size
    };
    for (const auto& step : steps) {
        model->setCameraOffset(step.offset);
        model->setCameraBoxWidth(step.width);
        model->frameRoad()->updateCameraElement(nullptr, frame);
        EXPECT_EQ(model->frameRoad()->cameraElement()->roi(), step.region);
    }
    EXPECT_EQ(model->frameRoad()->cameraElement()->buffer(), frame);
}

struct Window : CameraFrameOutputDelegate, BackgroundFrameOutputDelegate {
    int camera = 0, background = 0;
    void frameOutputWithFrame(const imaging::ImageRef&) override { ++camera; }
    void backgroundFrameOutputWithFrame(const imaging::ImageRef&) override { ++background; }
};

// Only the selected scene's source makes the camera picture: of the layer,
// of the preview and of the floating window. A channel that went away, one
// without an id and any other source make none of them.
TEST_F(HomeRoutingTest, OnlyTheCurrentSourceFeedsTheLayerThePreviewAndTheWindow) {
    auto gone = sourceChannel("127.0.0.2", WebcamType::phone);
    auto live = sourceChannel("127.0.0.3", WebcamType::phone);
    model->followCurrentSource(live->channelIdentifer);
    auto window = std::make_shared<Window>();
    ShareScenesData::shared().setCameraOutputDelegate(window);
    ShareScenesData::shared().setBackgroundOutputDelegate(window);
    model->setDisConnectedChannelID(gone->channelIdentifer);
    auto frame = solidFrame(32, 24, 9, 9, 9);
    for (const auto& other : {gone, std::make_shared<Channel>(), sourceChannel("127.0.0.4", WebcamType::phone)}) {
        model->frameRoad()->adjustOutputWithChannel(other, frame);
        drain();
        EXPECT_EQ(model->frameRoad()->cameraElement()->buffer(), nullptr);
        EXPECT_EQ(model->cameraFrame(), nullptr);
        EXPECT_EQ(window->camera, 0);
    }

    model->frameRoad()->adjustOutputWithChannel(live, frame);
    model->publishBackgroundFrame(frame);
    drain();
    EXPECT_EQ(model->frameRoad()->cameraElement()->buffer(), frame);
    ASSERT_TRUE(model->cameraFrame());
    EXPECT_EQ(model->cameraFrame()->width(), 32);
    EXPECT_EQ(window->camera, 1);
    EXPECT_EQ(window->background, 1);
    ShareScenesData::shared().setCameraOutputDelegate({});
    ShareScenesData::shared().setBackgroundOutputDelegate({});
}

// The blur chip over a 4K still: the background worker blurs, and the main
// thread only swaps the result in. While the worker is held, the chip's
// moves return and the main queue runs, with the sharp picture still shown;
// once it goes on, the newest strength is what shows.
TEST_F(HomeRoutingTest, TheBlurChipBlursALargeStillOnTheWorkerNewestStrengthWinning) {
    startModel();
    AdjustTipItemRef chip;
    for (const auto& item : model->tipItems())
        if (item->type() == TipType::blur) chip = item;
    ASSERT_TRUE(chip);
    chip->setValue(0);
    model->setBlur(chip);
    showStill(localItem(pictureFile(3840, 2160)));
    const auto sharp = model->backgroundCVbuffer();
    ASSERT_TRUE(sharp);
    ASSERT_EQ(sharp->width(), 3840);
    drain();

    // Two strengths in a row: only the newest reaches the road.
    const auto& worker = model->backgroundsModel().stillWorker();
    worker->suspend();
    chip->setValue(20);
    model->setBlur(chip);
    chip->setValue(60);
    model->setBlur(chip);
    const auto shown = [&] { return model->frameRoad()->backgroundElement()->buffer(); };
    drain();
    EXPECT_EQ(shown(), sharp) << "blurred without the worker";
    worker->resume();
    ASSERT_TRUE(runUntil([&] { return shown() != sharp; }, 30s));
    const auto blurred = shown();
    ASSERT_NE(blurred, sharp);
    const auto expected = VImageConvert::boxBlur(sharp, 0.6f);
    for (int y = 0; y < blurred->height(); y += 331)
        ASSERT_EQ(0, std::memcmp(pixelAt(blurred, 0, y), pixelAt(expected, 0, y), 4 * blurred->width())) << y;
    drain();
    ASSERT_TRUE(model->backgroundFrame());
    EXPECT_EQ(model->backgroundFrame()->pixelBuffer(), blurred);
}

}  // namespace
