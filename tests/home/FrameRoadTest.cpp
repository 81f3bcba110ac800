// SPDX-License-Identifier: GPL-3.0-or-later
// The frame road on its own: the previews get the newest picture once however
// long the main thread was away, over the frame's own pooled pixels, and a
// steady stream allocates no picture memory for them.
#include <gtest/gtest.h>

#include <vector>

#include "engine/adjust/FramePool.h"
#include "home/FrameRoad.h"
#include "platform/dispatch/Queue.h"
#include "tests/home/FrameHelpers.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

class FrameRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        FrameRoad::Options options;
        options.layer = layer;
        options.main.cameraFrame = [this](const ChannelRef& channel, const imaging::ImageRef& image) {
            if (keepOnlyTheLast) cameraImages.clear(), cameraChannels.clear();
            cameraChannels.push_back(channel);
            cameraImages.push_back(image);
        };
        options.main.backgroundFrame = [this](const imaging::ImageRef& image) { backgroundImages.push_back(image); };
        options.main.brandFrame = [this](const imaging::ImageRef& image) { brandImages.push_back(image); };
        road = FrameRoad::create(std::move(options));
        road->setCurrentSource(channel->channelIdentifer);
    }
    void TearDown() override { drain(); }
    static void drain() {
        while (dispatch::drainMainQueue() > 0) {
        }
    }
    // A frame as the chain hands it on: from its pool, the number in its first pixel.
    media::PixelBufferRef chainFrame(uint8_t number) {
        auto frame = chainPool.take(320, 180);
        frame->baseAddress()[0] = number;
        return frame;
    }

    std::shared_ptr<Layer> layer = Layer::create();
    std::shared_ptr<FrameRoad> road;
    ChannelRef channel = sourceChannel("127.0.0.2", WebcamType::phone);
    FramePool chainPool;
    std::vector<ChannelRef> cameraChannels;
    std::vector<imaging::ImageRef> cameraImages, backgroundImages, brandImages;
    bool keepOnlyTheLast = false;
};

TEST_F(FrameRoadTest, ABusyMainThreadGetsOnlyTheNewestPictureOfEachKindOnce) {
    // The main thread is away while 50 camera frames, 20 background pictures
    // and 5 brand pictures go by.
    media::PixelBufferRef lastCamera, lastBackground;
    for (int i = 1; i <= 50; ++i) {
        lastCamera = chainFrame(static_cast<uint8_t>(i));
        road->adjustOutputWithChannel(channel, lastCamera);
    }
    for (int i = 0; i < 20; ++i) {
        lastBackground = solidFrame(64, 36, 0, 0, static_cast<uint8_t>(i));
        road->publishBackgroundFrame(lastBackground);
    }
    for (int i = 0; i < 4; ++i) road->publishBrandFrame(solidFrame(16, 16, 1, 1, 1));
    road->publishBrandFrame(nullptr);  // the last word: no brand
    EXPECT_EQ(road->cameraFrames(), 50u);
    EXPECT_EQ(road->publishedCameraFrame(), 0u);
    // Waiting pictures hold only the newest frame: the others went back.
    EXPECT_LE(chainPool.poolFor(320, 180, media::PixelFormat::BGRA)->outstandingCount(), 2u);

    EXPECT_EQ(dispatch::drainMainQueue(), 3u);  // one publication of each kind
    ASSERT_EQ(cameraImages.size(), 1u);
    EXPECT_EQ(cameraChannels[0], channel);
    EXPECT_EQ(cameraImages[0]->pixelBuffer(), lastCamera);  // over the frame itself, no copy
    EXPECT_EQ(cameraImages[0]->data(), lastCamera->baseAddress());
    EXPECT_EQ(cameraImages[0]->data()[0], 50);
    EXPECT_EQ(road->publishedCameraFrame(), 50u);
    ASSERT_EQ(backgroundImages.size(), 1u);
    EXPECT_EQ(backgroundImages[0]->pixelBuffer(), lastBackground);
    ASSERT_EQ(brandImages.size(), 1u);
    EXPECT_EQ(brandImages[0], nullptr);
    EXPECT_EQ(road->cameraElement()->buffer(), lastCamera);

    // The next frame is published on its own again.
    road->adjustOutputWithChannel(channel, chainFrame(51));
    drain();
    ASSERT_EQ(cameraImages.size(), 2u);
    EXPECT_EQ(cameraImages[1]->data()[0], 51);
}

TEST_F(FrameRoadTest, AWithdrawnBackgroundPictureNeverReachesThePreview) {
    // A background removed on the main thread while a picture of it waits.
    road->publishBackgroundFrame(solidFrame(64, 36, 1, 2, 3));
    road->withdrawBackgroundFrame();
    drain();
    EXPECT_TRUE(backgroundImages.empty());
    // Later pictures go through as before.
    auto next = solidFrame(64, 36, 4, 5, 6);
    road->publishBackgroundFrame(next);
    drain();
    ASSERT_EQ(backgroundImages.size(), 1u);
    EXPECT_EQ(backgroundImages[0]->pixelBuffer(), next);
}

TEST_F(FrameRoadTest, ASteadyStreamAllocatesNoPictureForThePreview) {
    // 300 frames at the chain's pace, the main thread publishing some of
    // them and the view keeping the last picture it got, as a preview does.
    auto stream = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            road->adjustOutputWithChannel(channel, chainFrame(static_cast<uint8_t>(i)));
            layer->onTick();
            if (i % 3 == 0) drain();
        }
        drain();
    };
    keepOnlyTheLast = true;
    stream(30);
    const std::size_t before = chainPool.allocationCount();
    const uint64_t published = road->publishedCameraFrame();
    stream(300);
    EXPECT_EQ(chainPool.allocationCount(), before);
    EXPECT_LE(before, 4u);
    EXPECT_GE(road->publishedCameraFrame() - published, 100u);
    ASSERT_EQ(cameraImages.size(), 1u);
    EXPECT_TRUE(cameraImages[0]->pixelBuffer());
}

}  // namespace
