// SPDX-License-Identifier: GPL-3.0-or-later
// Scenes: sources bound to scenes by the per-frame scene check, taps,
// pickers, disconnects and deletion. Frames go straight into the adjust
// service, whose worker runs the scene check against the main queue.
#include "home/LocalCameraItem.h"
#include "home/ShareScenesData.h"
#include "platform/bundle/Bundle.h"
#include "tests/home/FrameHelpers.h"
#include "tests/home/HomeFixture.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

class HomeScenesTest : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        startModel();
    }
    // Offers one frame of `channel` and runs the main queue until `done`.
    bool feed(const ChannelRef& channel, const std::function<bool()>& done) {
        auto frame = solidFrame(64, 48, 40, 80, 120);
        return runUntil([&] {
            if (model->adjustService()->offerFrame(channel, frame)) ++accepted_;
            drain();
            return done();
        });
    }
    // Waits until every frame `feed` handed over has had its scene check (or
    // gave way at the door to a newer one) and every processed one has
    // reached the preview: nothing is left in flight to land after what the
    // test does next.
    void settle() {
        const auto& road = model->frameRoad();
        const auto& door = model->adjustService()->sequenceTask();
        ASSERT_TRUE(runUntil([&] { return road->sceneChecks() + door->replaced() >= accepted_; }));
        dispatch::RunLoop::runFor(20ms);
        ASSERT_TRUE(runUntil([&] {
            drain();
            return road->publishedCameraFrame() == road->cameraFrames();
        }));
        drain();
    }
    // Offers a few frames and lets every scene check finish.
    void feedSome(const ChannelRef& channel, int frames = 3) {
        auto frame = solidFrame(64, 48, 40, 80, 120);
        for (int i = 0; i < frames; ++i) {
            model->adjustService()->offerFrame(channel, frame);
            dispatch::RunLoop::runFor(20ms);
        }
        drain();
    }
    // Offers one frame of `channel` and runs the main queue until its scene
    // check is over; answers how many times that check waited for the main
    // thread (0 or 1).
    uint64_t offerOne(const ChannelRef& channel) {
        const auto& road = model->frameRoad();
        const uint64_t checks = road->sceneChecks(), hops = road->sceneHops();
        EXPECT_TRUE(model->adjustService()->offerFrame(channel, solidFrame(64, 48, 40, 80, 120)));
        EXPECT_TRUE(runUntil([&] { return road->sceneChecks() > checks; }));
        drain();
        return road->sceneHops() - hops;
    }
    // Offers `frames` frames one by one; answers the waits of all of them.
    uint64_t offerMany(const ChannelRef& channel, int frames = 5) {
        uint64_t hops = 0;
        for (int i = 0; i < frames; ++i) hops += offerOne(channel);
        return hops;
    }
    ScenesItemRef scene(std::size_t index) { return model->scenes().at(index); }
    std::string title(int number) { return bundle::localizedString("scene_title") + std::to_string(number); }

    uint64_t accepted_ = 0;  // frames `feed` handed over
};

TEST_F(HomeScenesTest, ASecondSourceGetsItsOwnSceneWithoutTakingTheOutput) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    auto second = sourceChannel("127.0.0.3", WebcamType::iPhoneWifi);
    ASSERT_TRUE(feed(first, [&] { return model->scenes().size() == 2 && model->cameraFrame(); }));
    EXPECT_TRUE(model->isPhoneCamera());
    EXPECT_TRUE(model->isSupportDoubleCamera());
    ASSERT_TRUE(feed(second, [&] { return model->scenes().size() == 3 && scene(1)->hasSource(); }));
    EXPECT_EQ(scene(0)->title(), title(1));
    EXPECT_EQ(scene(1)->title(), title(2));
    EXPECT_TRUE(scene(0)->selected());
    EXPECT_FALSE(scene(1)->selected());
    EXPECT_EQ(model->adjustService()->sceneId(), scene(0)->scenesId());
    EXPECT_EQ(model->adjustService()->currentChannelId(), first->channelIdentifer);
    // Its thumbnail comes from its own frames.
    ASSERT_TRUE(runUntil([&] { return scene(1)->frame() != nullptr; }));
    EXPECT_TRUE(model->isSupportDoubleCamera());  // still the first scene's flags
}

// A tile's thumbnail is made at thumbnail size from the scene's own pool:
// once the stream is steady, no more memory is allocated for it, and a busy
// main thread is handed only the newest.
TEST_F(HomeScenesTest, ThumbnailsComeAtTileSizeFromAPoolThatStopsAllocating) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(first, [&] { return scene(0)->frame() != nullptr; }));
    const auto stream = [&](int frames) {
        const auto frame = solidFrame(1920, 1080, 40, 80, 120);
        for (int i = 0; i < frames; ++i) {
            model->adjustService()->offerFrame(first, frame);
            dispatch::RunLoop::runFor(1ms);
        }
        settle();
    };
    stream(40);
    const auto pool = scene(0)->thumbnailPool();
    ASSERT_TRUE(pool);
    const std::size_t before = pool->allocationCount();
    stream(300);
    EXPECT_EQ(scene(0)->thumbnailPool(), pool);
    EXPECT_EQ(pool->allocationCount(), before);
    EXPECT_LE(before, 4u);
    const auto thumbnail = scene(0)->frame();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), ScenesItem::kThumbnailWidth);
    EXPECT_EQ(thumbnail->height(), ScenesItem::kThumbnailWidth * 1080 / 1920);
    EXPECT_TRUE(thumbnail->pixelBuffer());  // over the pooled buffer, no copy
    EXPECT_EQ(pixelAt(thumbnail->pixelBuffer(), 100, 60)[2], 120);
}

TEST_F(HomeScenesTest, TappingAnotherSceneSavesAndRestoresEachCameraBox) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    auto second = sourceChannel("cam-1", WebcamType::local, "Desk camera");
    ASSERT_TRUE(feed(first, [&] { return model->scenes().size() == 2 && scene(0)->selected(); }));
    ASSERT_TRUE(feed(second, [&] { return model->scenes().size() == 3 && scene(1)->hasSource(); }));
    EXPECT_EQ(scene(1)->title(), "Desk camera");  // the source's name wins over the number
    drain();
    model->setCameraOffset({10, 20});
    model->setCameraBoxWidth(300);
    model->setCameraBoxHeight(200);

    model->selectScene(scene(1));
    drain();
    ASSERT_TRUE(scene(0)->cameraBox);
    EXPECT_EQ(scene(0)->cameraBox->offset, (Size{10, 20}));
    EXPECT_EQ(scene(0)->cameraBox->box, (Size{300, 200}));
    EXPECT_FALSE(scene(0)->selected());
    EXPECT_EQ(model->cameraOffset(), Size{});
    EXPECT_EQ(model->cameraBoxWidth(), 788);
    EXPECT_EQ(model->cameraBoxHeight(), 458);
    EXPECT_FALSE(model->isPhoneCamera());
    EXPECT_FALSE(model->showAddCamera());
    EXPECT_EQ(model->adjustService()->sceneId(), scene(1)->scenesId());

    model->selectScene(scene(0));
    drain();
    EXPECT_EQ(model->cameraOffset(), (Size{10, 20}));
    EXPECT_EQ(model->cameraBoxWidth(), 300);
    EXPECT_EQ(model->cameraBoxHeight(), 200);
    EXPECT_TRUE(model->isPhoneCamera());
}

// The preview resized while another scene is shown: the box the first scene
// was left with comes back carried to the preview as it is now, whether it
// filled the preview or was a smaller one.
TEST_F(HomeScenesTest, ASceneShownAgainAfterTheWindowWasResizedHasItsBoxInTheNewPreview) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    auto second = sourceChannel("cam-1", WebcamType::local, "Desk camera");
    ASSERT_TRUE(feed(first, [&] { return model->scenes().size() == 2 && scene(0)->selected(); }));
    ASSERT_TRUE(feed(second, [&] { return model->scenes().size() == 3 && scene(1)->hasSource(); }));
    drain();
    struct Case {
        const char* what;
        Size offset, box;      // left with, in the 788 x 458 preview
        Size wantOffset, wantBox;  // shown again in the 1576 x 687 one
    };
    const Case cases[] = {
        {"filling the preview", {}, {788, 458}, {}, {1576, 687}},
        {"a smaller box", {-100, 50}, {394, 229}, {-200, 75}, {788, 343.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->resizePreview(788, 458);
        model->selectScene(scene(0));
        drain();
        model->setCameraOffset(c.offset);
        model->setCameraBoxWidth(c.box.width);
        model->setCameraBoxHeight(c.box.height);
        model->selectScene(scene(1));
        drain();
        // Twice, as a window maximised and then given another size.
        model->resizePreview(1576, 916);
        model->resizePreview(1576, 687);
        model->selectScene(scene(0));
        drain();
        EXPECT_EQ(model->cameraOffset(), c.wantOffset);
        EXPECT_DOUBLE_EQ(model->cameraBoxWidth(), c.wantBox.width);
        EXPECT_DOUBLE_EQ(model->cameraBoxHeight(), c.wantBox.height);
        EXPECT_EQ(model->cameraBoxSnapshot(),
                  (Rect{(1576 - c.wantBox.width) / 2 + c.wantOffset.width,
                        (687 - c.wantBox.height) / 2 + c.wantOffset.height, c.wantBox.width, c.wantBox.height}));
    }
}

TEST_F(HomeScenesTest, AnEmptySceneWaitsForThePickersChoiceAndItsNextFrameBindsIt) {
    model->addSceneTapped();
    drain();
    ASSERT_EQ(model->scenes().size(), 2u);
    EXPECT_EQ(scene(0)->title(), title(1));
    model->selectScene(scene(0));
    EXPECT_TRUE(model->showAddCamera());
    EXPECT_TRUE(scene(0)->selectElement());

    LocalCameraItem camera7;
    camera7.monikerString = "cam-7";
    camera7.cameraName = "USB camera";
    camera7.select();
    drain();
    EXPECT_FALSE(model->showAddCamera());
    EXPECT_FALSE(scene(0)->selectElement());
    EXPECT_EQ(scene(0)->channel().deviceIdentifer, "cam-7");
    EXPECT_FALSE(scene(0)->hasSource());

    auto camera = sourceChannel("cam-7", WebcamType::local);
    ASSERT_TRUE(feed(camera, [&] { return scene(0)->hasSource(); }));
    EXPECT_EQ(scene(0)->channel().channelIdentifer, camera->channelIdentifer);
    EXPECT_EQ(model->scenes().size(), 2u);
    EXPECT_EQ(model->adjustService()->currentChannelId(), camera->channelIdentifer);
}

// The selected scene asks for a camera; a source that connects meanwhile
// takes that scene: the panel goes at once and the toolbar's flags follow
// the source. A chooser the person opened for the scene stays open.
TEST_F(HomeScenesTest, ASourceThatConnectsIntoTheSelectedWaitingSceneIsShownAtOnce) {
    const struct {
        const char* name;
        std::string device;
        WebcamType type;
        bool chooserOpen;
    } cases[] = {
        {"a phone", "127.0.0.2", WebcamType::phone, false},
        {"an iPhone over Wi-Fi", "127.0.0.3", WebcamType::iPhoneWifi, false},
        {"a local camera", "cam-3", WebcamType::local, false},
        {"a phone while the phone chooser is open", "127.0.0.4", WebcamType::phone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->addSceneTapped();
        drain();
        const ScenesItemRef waiting = model->scenes().at(model->scenes().size() - 2);
        model->selectScene(waiting);
        ASSERT_TRUE(model->showAddCamera());
        ASSERT_FALSE(model->isPhoneCamera());
        if (c.chooserOpen) {
            model->setShowAddCamera(false);
            model->setShowSelectPhoneCamera(true);
        }
        const std::size_t scenes = model->scenes().size();
        auto source = sourceChannel(c.device, c.type);
        ASSERT_TRUE(feed(source, [&] { return waiting->hasSource() && model->cameraFrame(); }));
        EXPECT_EQ(model->scenes().size(), scenes) << "the source took another scene";
        EXPECT_TRUE(waiting->selected());
        EXPECT_FALSE(model->showAddCamera()) << "the panel stays over the source's picture";
        EXPECT_EQ(model->isPhoneCamera(), c.type != WebcamType::local);
        EXPECT_EQ(model->isSupportDoubleCamera(), c.type == WebcamType::phone);
        EXPECT_EQ(model->showSelectPhoneCamera(), c.chooserOpen);
        EXPECT_EQ(waiting->selectElement(), c.chooserOpen) << "waits for a choice nobody is making";
        model->setShowSelectPhoneCamera(false);
        settle();
        model->deleteScene(waiting);
        drain();
    }
}

// A phone that ends its link while its scene is not shown: choosing that
// scene says that the phone left, as it does when the scene is shown as the
// phone leaves, in place of the "Add a camera" panel; another scene takes the
// word away, and coming back brings it again. The phone's next link takes it.
TEST_F(HomeScenesTest, APhoneThatLeftUnderASceneNotShownIsSaidWhenThatSceneIsChosen) {
    auto phone = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(phone, [&] { return model->cameraFrame() && model->scenes().size() == 2; }));
    const ScenesItemRef phones = scene(0);
    model->addSceneTapped();
    drain();
    const ScenesItemRef other = scene(1);
    model->selectScene(other);
    EXPECT_TRUE(model->showAddCamera());
    settle();

    model->setDisConnectedChannelID(phone->channelIdentifer);
    model->disconnectScenes(*phone);
    drain();
    const PhoneSendingWatch& watch = model->phoneSendingWatch();
    EXPECT_FALSE(watch.phoneLeft()) << "said under a scene that does not show the phone";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        model->selectScene(phones);
        drain();
        EXPECT_TRUE(watch.phoneLeft()) << "choosing the scene does not say that its phone left";
        EXPECT_FALSE(model->showAddCamera()) << "it asks for a camera instead";
        EXPECT_TRUE(phones->selectElement()) << "a camera chosen in a picker would not come to it";
        model->selectScene(other);
        drain();
        EXPECT_FALSE(watch.phoneLeft());
        EXPECT_TRUE(model->showAddCamera());
    }

    // The phone connects anew, with its scene shown: the word goes with its
    // first picture.
    model->selectScene(phones);
    drain();
    ASSERT_TRUE(watch.phoneLeft());
    auto again = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(again, [&] { return phones->hasSource() && model->cameraFrame(); }));
    EXPECT_FALSE(watch.phoneLeft());
    EXPECT_FALSE(model->showAddCamera());
}

TEST_F(HomeScenesTest, ADisconnectedSceneKeepsItsPlaceAndTheReturningPhoneTakesItAgain) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(first, [&] { return model->cameraFrame() && scene(0)->frame(); }));
    model->setDisConnectedChannelID(first->channelIdentifer);
    model->disconnectScenes(*first);
    drain();
    EXPECT_EQ(scene(0)->title(), title(1));
    EXPECT_FALSE(scene(0)->hasSource());
    EXPECT_EQ(scene(0)->frame(), nullptr);
    EXPECT_EQ(model->cameraFrame(), nullptr);
    EXPECT_EQ(scene(0)->channel().channelIdentifer, "");
    EXPECT_EQ(scene(0)->disConnectedChannelID(), first->channelIdentifer);

    // Frames still in flight from the old link bring nothing back.
    feedSome(first);
    EXPECT_FALSE(scene(0)->hasSource());
    EXPECT_EQ(model->cameraFrame(), nullptr);

    auto again = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(again, [&] { return scene(0)->hasSource() && model->cameraFrame(); }));
    EXPECT_EQ(model->scenes().size(), 2u);
    EXPECT_EQ(scene(0)->channel().channelIdentifer, again->channelIdentifer);
}

TEST_F(HomeScenesTest, TheAddACameraPanelGoesWithTheSceneItWasShownFor) {
    model->addSceneTapped();
    model->addSceneTapped();
    drain();
    ASSERT_EQ(model->scenes().size(), 3u);
    const auto first = scene(0), second = scene(1);
    model->selectScene(first);
    ASSERT_TRUE(model->showAddCamera());
    // Another scene goes: the panel stays for the selected one.
    model->deleteScene(second);
    drain();
    ASSERT_EQ(model->scenes().size(), 2u);
    EXPECT_TRUE(model->showAddCamera());
    // The last scene, the one it was shown for, goes: so does the panel.
    model->deleteScene(first);
    drain();
    ASSERT_EQ(model->scenes().size(), 1u);
    EXPECT_FALSE(model->showAddCamera());

    // A chooser opened from a scene's menu goes with the last scene that
    // waits for its choice.
    model->addSceneTapped();
    model->addSceneTapped();
    drain();
    ASSERT_EQ(model->scenes().size(), 3u);
    const auto a = scene(0), b = scene(1);
    for (const auto& waiting : {a, b}) waiting->setSelectElement(true);
    model->setShowSelectPhoneCamera(true);
    model->deleteScene(a);
    drain();
    EXPECT_TRUE(model->showSelectPhoneCamera()) << "closed while a scene still waits for it";
    model->deleteScene(b);
    drain();
    EXPECT_FALSE(model->showSelectPhoneCamera());
}

// The person deletes a streaming phone's scene, which they had named: it
// stays deleted while the phone streams on (no scene comes back under the
// phone's name, nothing of it shows, the chain leaves its frames alone).
// Choosing the phone again for a scene brings it back there, and so does a
// new link of the phone after another deletion, in a new scene.
TEST_F(HomeScenesTest, ADeletedStreamingPhonesSceneStaysDeletedUntilThePhoneIsChosenAgainOrConnectsAnew) {
    auto phone = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(phone, [&] { return model->cameraFrame() != nullptr; }));
    settle();
    scene(0)->setTitle("Desk");
    auto doomed = scene(0);
    model->deleteScene(doomed);
    drain();
    ASSERT_EQ(model->scenes().size(), 1u);
    EXPECT_FALSE(model->showAddCamera());
    EXPECT_EQ(model->cameraFrame(), nullptr);
    const uint64_t processed = model->frameRoad()->cameraFrames();

    feedSome(phone, 6);
    settle();
    EXPECT_EQ(model->scenes().size(), 1u) << "the deleted scene came back";
    EXPECT_EQ(model->cameraFrame(), nullptr);
    EXPECT_FALSE(model->adjustService()->currentChannelId());
    EXPECT_EQ(model->frameRoad()->cameraFrames(), processed) << "the chain still works the phone's frames";

    // The phone chosen in the picker for a new, empty scene: that scene takes it.
    model->addSceneTapped();
    drain();
    ASSERT_EQ(model->scenes().size(), 2u);
    model->selectScene(scene(0));
    drain();
    ASSERT_TRUE(scene(0)->selectElement());
    SelectSource choice;
    choice.sourceId = "127.0.0.2";
    model->selectSource(choice);
    ASSERT_TRUE(feed(phone, [&] { return scene(0)->hasSource() && model->cameraFrame() != nullptr; }));
    EXPECT_EQ(scene(0)->channel().channelIdentifer, phone->channelIdentifer);
    EXPECT_EQ(model->scenes().size(), 2u);

    // Deleted again; the phone's next link gets a scene of its own.
    model->deleteScene(scene(0));
    drain();
    feedSome(phone);
    settle();
    ASSERT_EQ(model->scenes().size(), 1u);
    auto again = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(again, [&] { return model->scenes().size() == 2 && scene(0)->hasSource(); }));
    EXPECT_NE(scene(0)->scenesId(), doomed->scenesId());
    EXPECT_EQ(scene(0)->channel().channelIdentifer, again->channelIdentifer);
    EXPECT_TRUE(scene(0)->selected());
    ASSERT_TRUE(runUntil([&] {
        drain();
        return model->cameraFrame() != nullptr;
    }));
}

TEST_F(HomeScenesTest, AChosenBackgroundIsKeptPerScene) {
    auto first = sourceChannel("127.0.0.2", WebcamType::phone);
    auto second = sourceChannel("127.0.0.3", WebcamType::phone);
    ASSERT_TRUE(feed(first, [&] { return model->scenes().size() == 2 && scene(0)->selected(); }));
    ASSERT_TRUE(feed(second, [&] { return model->scenes().size() == 3 && scene(1)->hasSource(); }));
    auto window = std::make_shared<BackgroundItem>();
    window->type = BackgroundType::app_window;
    window->windowID = kWholeDisplayWindowID;
    auto saved = model->saveSceneBackground(window);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved.get(), window.get());
    EXPECT_EQ(scene(0)->backgroundSource, saved);
    EXPECT_EQ(scene(1)->backgroundSource, nullptr);
    model->selectScene(scene(1));
    model->selectScene(scene(0));
    EXPECT_EQ(scene(0)->backgroundSource->windowID, kWholeDisplayWindowID);
    EXPECT_EQ(scene(0)->backgroundSource->type, BackgroundType::app_window);
}

// The selected scene loses its source (a tap on an empty scene, the phone's
// link goes): the composition, the preview and the floating window keep no
// camera picture of it, and its frames still in flight bring none back.
TEST_F(HomeScenesTest, ASceneWithoutASourceComposesNoCameraPictureOfAnother) {
    struct FloatingCamera : CameraFrameOutputDelegate {
        int pictures = 0;
        imaging::ImageRef last;
        void frameOutputWithFrame(const imaging::ImageRef& frame) override { ++pictures, last = frame; }
    };
    auto window = std::make_shared<FloatingCamera>();
    ShareScenesData::shared().setCameraOutputDelegate(window);
    const auto hasCamera = [&] {
        for (const auto& element : model->layer()->snapshotElements())
            if (element.type() == ElementType::camera) return true;
        return false;
    };
    const auto shown = [&] { return model->cameraFrame() && window->last && hasCamera(); };
    // Nothing of the phone shows, also after more of its frames.
    const auto nothingShown = [&](const ChannelRef& phone) {
        EXPECT_FALSE(hasCamera());
        EXPECT_EQ(model->cameraFrame(), nullptr);
        EXPECT_EQ(window->last, nullptr);
        const int pictures = window->pictures;
        feedSome(phone);
        settle();
        EXPECT_FALSE(hasCamera());
        EXPECT_EQ(model->cameraFrame(), nullptr);
        EXPECT_EQ(window->pictures, pictures);
    };
    auto phone = sourceChannel("127.0.0.2", WebcamType::phone);
    ASSERT_TRUE(feed(phone, shown));
    settle();

    model->addSceneTapped();
    drain();
    ASSERT_EQ(model->scenes().size(), 3u);
    model->selectScene(scene(1));
    drain();
    EXPECT_TRUE(model->showAddCamera());
    nothingShown(phone);

    // Back to the phone's scene: its next frame shows again.
    model->selectScene(scene(0));
    ASSERT_TRUE(feed(phone, shown));
    settle();

    model->setDisConnectedChannelID(phone->channelIdentifer);
    model->disconnectScenes(*phone);
    drain();
    nothingShown(phone);
    ShareScenesData::shared().setCameraOutputDelegate({});
}

// A tap from one sending phone's scene to another's: the last picture stays
// in the composition and the preview until the other phone's first picture
// replaces it (with Blur that takes a few frames: no gap in the call). A
// phone that sends nothing after all has its held picture taken out.
TEST_F(HomeScenesTest, SwitchingBetweenSendingPhonesKeepsTheLastPictureUntilTheOthersFirst) {
    const auto composedCamera = [&]() -> media::PixelBufferRef {
        for (const auto& element : model->layer()->snapshotElements())
            if (element.type() == ElementType::camera) return element.buffer();
        return nullptr;
    };
    auto a = sourceChannel("127.0.0.2", WebcamType::phone);
    auto b = sourceChannel("127.0.0.3", WebcamType::phone);
    ASSERT_TRUE(feed(a, [&] { return model->cameraFrame() != nullptr; }));
    ASSERT_TRUE(feed(b, [&] { return model->scenes().size() == 3 && scene(1)->hasSource(); }));
    settle();
    const auto held = composedCamera();
    const auto preview = model->cameraFrame();
    ASSERT_TRUE(held);

    model->selectScene(scene(1));
    drain();
    EXPECT_EQ(model->frameRoad()->currentSource(), b->channelIdentifer);
    EXPECT_EQ(composedCamera(), held);
    EXPECT_EQ(model->cameraFrame(), preview);
    const auto bFrame = solidFrame(64, 48, 200, 10, 10);
    ASSERT_TRUE(runUntil([&] {
        model->adjustService()->offerFrame(b, bFrame);
        drain();
        return composedCamera() == bFrame && model->cameraFrame() != preview;
    }));

    // Back to the first phone, which then sends nothing more: its held
    // picture goes after a while, and the preview's with it. The first
    // phone's last frame is through the chain's one worker once the shown
    // phone's next one is composed.
    offerOne(a);
    const auto bLast = solidFrame(64, 48, 10, 200, 10);
    ASSERT_TRUE(runUntil([&] {
        model->adjustService()->offerFrame(b, bLast);
        drain();
        return composedCamera() == bLast;
    }));
    model->selectScene(scene(0));
    drain();
    EXPECT_EQ(composedCamera(), bLast);
    ASSERT_TRUE(runUntil([&] { return composedCamera() == nullptr && model->cameraFrame() == nullptr; },
                         HomeViewModel::kHeldPictureAtMost + 3s));
}

// The scene check's cases, frame by frame: the same bindings and selections
// as the full check on the main thread always gave, and a wait for that
// thread only when the check changes something.
TEST_F(HomeScenesTest, TheSceneCheckWaitsForTheMainThreadOnlyWhenItChangesSomething) {
    auto a = sourceChannel("127.0.0.2", WebcamType::phone);
    auto b = sourceChannel("cam-1", WebcamType::local, "Desk camera");

    // The first source after launch: scene 1, bound and selected.
    EXPECT_EQ(offerOne(a), 1u);
    ASSERT_EQ(model->scenes().size(), 2u);
    EXPECT_TRUE(scene(0)->hasSource());
    EXPECT_TRUE(scene(0)->selected());
    EXPECT_EQ(scene(0)->channel().channelIdentifer, a->channelIdentifer);
    EXPECT_EQ(model->adjustService()->currentChannelId(), a->channelIdentifer);
    EXPECT_EQ(offerMany(a), 0u);

    // A second source: its own scene, bound but not selected.
    EXPECT_EQ(offerOne(b), 1u);
    ASSERT_EQ(model->scenes().size(), 3u);
    EXPECT_EQ(scene(1)->channel().channelIdentifer, b->channelIdentifer);
    EXPECT_FALSE(scene(1)->selected());
    EXPECT_EQ(offerMany(b), 0u);
    EXPECT_EQ(offerMany(a), 0u);
    EXPECT_EQ(model->adjustService()->currentChannelId(), a->channelIdentifer);

    // A tap on the second scene changes the selection, not the bindings.
    model->selectScene(scene(1));
    drain();
    EXPECT_EQ(offerMany(a), 0u);
    EXPECT_EQ(offerMany(b), 0u);
    EXPECT_EQ(model->adjustService()->currentChannelId(), b->channelIdentifer);

    // The same phone on a new link: its scene is bound to the new channel.
    auto a2 = sourceChannel("127.0.0.2", WebcamType::phone);
    EXPECT_EQ(offerOne(a2), 1u);
    EXPECT_EQ(scene(0)->channel().channelIdentifer, a2->channelIdentifer);
    EXPECT_EQ(model->scenes().size(), 3u);
    EXPECT_EQ(offerMany(a2), 0u);

    // A disconnect: the old link's frames are dropped without a wait, and
    // the phone's next link takes its scene again.
    model->setDisConnectedChannelID(a2->channelIdentifer);
    model->disconnectScenes(*a2);
    drain();
    EXPECT_EQ(offerMany(a2), 0u);
    EXPECT_FALSE(scene(0)->hasSource());
    auto a3 = sourceChannel("127.0.0.2", WebcamType::phone);
    EXPECT_EQ(offerOne(a3), 1u);
    EXPECT_TRUE(scene(0)->hasSource());
    EXPECT_EQ(scene(0)->channel().channelIdentifer, a3->channelIdentifer);
    EXPECT_EQ(model->scenes().size(), 3u);
    EXPECT_EQ(offerMany(a3), 0u);

    // Deleting the selected scene leaves none selected: the next frame of a
    // bound source waits and selects its scene; later ones pass. The deleted
    // scene's link gets no scene and no wait; its source's next link gets a
    // new scene, not selected.
    auto doomed = scene(1);
    model->deleteScene(doomed);
    drain();
    ASSERT_EQ(model->scenes().size(), 2u);
    EXPECT_FALSE(scene(0)->selected());
    EXPECT_EQ(offerOne(a3), 1u);
    EXPECT_TRUE(scene(0)->selected());
    EXPECT_EQ(model->adjustService()->currentChannelId(), a3->channelIdentifer);
    EXPECT_EQ(offerMany(a3), 0u);
    EXPECT_EQ(offerMany(b), 0u);
    EXPECT_EQ(model->scenes().size(), 2u);
    auto b2 = sourceChannel("cam-1", WebcamType::local, "Desk camera");
    EXPECT_EQ(offerOne(b2), 1u);
    ASSERT_EQ(model->scenes().size(), 3u);
    EXPECT_NE(scene(1)->scenesId(), doomed->scenesId());
    EXPECT_FALSE(scene(1)->selected());
    EXPECT_EQ(scene(1)->channel().channelIdentifer, b2->channelIdentifer);
    EXPECT_EQ(offerMany(b2), 0u);
}

}  // namespace
