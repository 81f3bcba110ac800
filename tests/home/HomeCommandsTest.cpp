// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's commands on a controller with an adjust service of its own:
// the stages they put into the chain, the commands that go to the current
// scene's phone, and the resolution and microphone lists.
#include <cmath>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <thread>

#include "tests/home/CommandFixtures.h"
#include "tests/home/FrameHelpers.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

// Holds its frame, with the chain's stages held, until the test lets it go:
// a slow frame of a synchronous stage.
class HeldStage : public IAdjust {
public:
    HeldStage() : IAdjust(5) {}
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        entered = true;
        release.wait();
        deliver(channel, buffer);
    }
    std::atomic<bool> entered{false};
    std::latch release{1};
};

// Lets a HeldStage's frame go after two seconds, or when asked, so that a
// call that waited for the frame shows as a failure instead of a hang.
class Watchdog {
public:
    explicit Watchdog(HeldStage& held)
        : thread_([this, &held, finished = done_.get_future()] {
              finished.wait_for(2s);
              fired_ = true;
              held.release.count_down();
          }) {}
    ~Watchdog() { letGo(); }
    // Lets the frame go now; true when it was held until then, that is, the
    // watchdog had not fired.
    bool letGo() {
        if (thread_.joinable()) {
            heldUntilNow_ = !fired_.load();
            done_.set_value();
            thread_.join();
        }
        return heldUntilNow_;
    }

private:
    std::promise<void> done_;
    std::atomic<bool> fired_{false};
    bool heldUntilNow_ = false;
    std::thread thread_;
};

class HomeCommandsTest : public OwnServiceFixture {
protected:
    void SetUp() override {
        OwnServiceFixture::SetUp();
        previousRegistry = DeviceRegistry::shared();
        DeviceRegistry::setShared(phones);
        // The current scene shows a phone.
        auto channel = std::make_shared<Channel>();
        channel->deviceIdentifer = "phone-1";
        channel->channelIdentifer = "link-1";
        service->switchScene(std::string("scene-1"), channel);
    }
    void TearDown() override {
        DeviceRegistry::setShared(previousRegistry);
        OwnServiceFixture::TearDown();
    }
    // The running stage of `sequence`, if any.
    IAdjustRef running(int sequence) {
        for (const auto& adjust : service->adjusts())
            if (adjust->sequenceID() == sequence) return adjust;
        return nullptr;
    }
    AdjustFactoryRef factory() { return service->adjustFactory(); }

    // The current scene's source.
    ChannelRef phoneLink() {
        auto channel = std::make_shared<Channel>();
        channel->deviceIdentifer = "phone-1";
        channel->channelIdentifer = "link-1";
        return channel;
    }
    // A first frame lets the controller's scene check settle on its scene.
    void showAFrame() {
        ASSERT_TRUE(runUntil([&] {
            service->offerFrame(phoneLink(), solidFrame(64, 48, 1, 2, 3));
            return model->cameraFrame() != nullptr;
        }));
    }
    // Puts `held` into the chain and sends a frame for it to hold.
    void holdAFrame(const std::shared_ptr<HeldStage>& held) {
        service->addAdjust(held);
        ASSERT_TRUE(runUntil([&] { return service->offerFrame(phoneLink(), solidFrame(64, 48, 1, 2, 3)); }));
        // The frame's scene check asks the main thread first.
        ASSERT_TRUE(runUntil([&] { return held->entered.load(); }));
    }

    std::shared_ptr<SentCommands> phones = std::make_shared<SentCommands>();
    std::shared_ptr<DeviceRegistry> previousRegistry;
};

// A slider dragged while a frame is held in the chain: each of its steps
// reaches the stage's setting without waiting for that frame. A watchdog
// lets the frame go after two seconds, so a step that waited shows as a
// failure instead of a hang.
TEST_F(HomeCommandsTest, SettingsMoveWhileAFrameIsHeldInTheChain) {
    ASSERT_NO_FATAL_FAILURE(showAFrame());
    model->setTransparentValue(100);
    model->applyTransparency();
    auto held = std::make_shared<HeldStage>();
    ASSERT_NO_FATAL_FAILURE(holdAFrame(held));

    Watchdog watchdog(*held);
    for (int value = 99; value >= 40; --value) {
        model->setTransparentValue(value);
        model->applyTransparency();
    }
    model->setChromaKeyHueRange(0.2, 0.4);
    EXPECT_TRUE(watchdog.letGo()) << "a slider step waited for the held frame";
    EXPECT_EQ(factory()->transparencyAdjust->adjustMetadata()->adjustLabel(), AdjustLabel(0.4f));
    EXPECT_TRUE(service->chain()->contains(*factory()->transparencyAdjust));
}

// The toolbar's buttons that change the chain's make-up, pressed while a
// frame is held in the chain: none waits for it, the chain shows each press
// at once, and the stages take the presses once the frame is through.
TEST_F(HomeCommandsTest, ChainButtonsDoNotWaitForAFrameHeldInTheChain) {
    ASSERT_NO_FATAL_FAILURE(showAFrame());
    auto held = std::make_shared<HeldStage>();
    ASSERT_NO_FATAL_FAILURE(holdAFrame(held));
    const auto& flip = factory()->flipAdjust;
    const auto& rotation = factory()->rotationAdjust;

    Watchdog watchdog(*held);
    const std::pair<const char*, std::function<void()>> presses[] = {
        {"mirror", [&] { model->setFlip(0); }},
        {"mirror the other way", [&] { model->setFlip(1); }},
        {"turn left", [&] { model->rotateBy90(true); }},
        {"unmirror", [&] { model->setFlip(1); }},
        {"transparency", [&] { model->setTransparentValue(50); }},
    };
    for (const auto& [what, press] : presses) {
        const auto start = std::chrono::steady_clock::now();
        press();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15ms) << what;
    }
    EXPECT_FALSE(service->chain()->contains(*flip));
    EXPECT_TRUE(service->chain()->contains(*rotation));
    EXPECT_TRUE(service->chain()->contains(*factory()->transparencyAdjust));
    EXPECT_TRUE(watchdog.letGo()) << "a button waited for the held frame";

    EXPECT_TRUE(runUntil([&] { return rotation->delegate() == service; }));
    EXPECT_TRUE(runUntil([&] { return factory()->transparencyAdjust->delegate() == service; }));
    EXPECT_FALSE(flip->delegate());
    EXPECT_EQ(service->mainThreadStageWaits(), 0u);
}

TEST_F(HomeCommandsTest, FlipButtonsMirrorUnmirrorAndSwitchDirection) {
    const int flip = factory()->flipAdjust->sequenceID();
    struct Step {
        int64_t press;
        bool mirrored;
        int64_t label;
    };
    const Step steps[] = {{1, true, 1}, {1, false, 1}, {0, true, 0}, {1, true, 1}, {1, false, 1}};
    for (const auto& step : steps) {
        model->setFlip(step.press);
        auto stage = running(flip);
        EXPECT_EQ(stage != nullptr, step.mirrored) << "press " << step.press;
        EXPECT_EQ(factory()->flipAdjust->adjustMetadata()->adjustLabel(), AdjustLabel(step.label));
        if (stage) {
            EXPECT_EQ(stage->adjustMetadata()->adjustAction(), AdjustAction::flip);
        }
    }
    // Nothing of it goes to the phone.
    EXPECT_TRUE(phones->take().empty());
}

TEST_F(HomeCommandsTest, TurnsAccumulateWithoutWrapping) {
    const auto& metadata = factory()->rotationAdjust->adjustMetadata();
    for (int i = 0; i < 3; ++i) {
        model->rotateBy90(true);
        EXPECT_EQ(metadata->adjustAction(), AdjustAction::rotateLeft);
    }
    EXPECT_EQ(metadata->adjustLabel(), AdjustLabel(int64_t{-270}));
    EXPECT_TRUE(running(factory()->rotationAdjust->sequenceID()));
    for (int i = 0; i < 4; ++i) model->rotateBy90(false);
    EXPECT_EQ(metadata->adjustAction(), AdjustAction::rotateRight);
    EXPECT_EQ(metadata->adjustLabel(), AdjustLabel(int64_t{90}));
    EXPECT_EQ(model->rotationValue(), 90);
    EXPECT_EQ(service->adjusts().size(), 1u);
}

TEST_F(HomeCommandsTest, SlidersRoundTransparencyAndTruncateZoom) {
    const auto& metadata = factory()->transparencyAdjust->adjustMetadata();
    const std::pair<double, float> opacities[] = {{55.5, 0.56f}, {0.4, 0.0f}, {100.0, 1.0f}, {44.5, 0.45f}};
    for (const auto& [slider, label] : opacities) {
        metadata->setValueChanged(false);
        model->setTransparentValue(slider);
        ASSERT_TRUE(metadata->floatLabel()) << slider;
        EXPECT_FLOAT_EQ(*metadata->floatLabel(), label) << slider;
        EXPECT_EQ(metadata->adjustAction(), AdjustAction::transparency);
        EXPECT_TRUE(metadata->valueChanged());
    }
    EXPECT_TRUE(running(factory()->transparencyAdjust->sequenceID()));

    model->setZoomValue(2.9);
    model->setZoomValue(-1.5);
    model->setZoomValue(std::nan(""));  // no number: nothing sent
    EXPECT_EQ(phones->take(), (std::vector<Command>{{"phone-1", 1, 1, 2}, {"phone-1", 1, 1, -1}}));
    EXPECT_FALSE(running(factory()->flipAdjust->sequenceID()));  // zoom never enters the chain
}

TEST_F(HomeCommandsTest, DoubleCameraResolutionsAndLeave) {
    model->requestDoubleCamera(false);
    EXPECT_TRUE(phones->take().empty());
    model->requestDoubleCamera(true);
    EXPECT_EQ(phones->take(), (std::vector<Command>{{"phone-1", 9, 15, 0}}));

    ASSERT_EQ(model->hdItems().size(), 4u);
    std::vector<std::pair<int64_t, std::string>> listed;
    for (const auto& item : model->hdItems()) listed.emplace_back(item->value, item->name().value_or(""));
    EXPECT_EQ(listed, (std::vector<std::pair<int64_t, std::string>>{
                          {360, "low_hd"}, {720, "720P"}, {1080, "1080P"}, {4, "4K"}}));
    auto selected = [&] {
        std::vector<int64_t> values;
        for (const auto& item : model->hdItems())
            if (item->selected()) values.push_back(item->value);
        return values;
    };
    EXPECT_EQ(selected(), std::vector<int64_t>{720});
    int changes = 0;
    QObject::connect(model.get(), &HomeViewModel::objectChanged, [&] { ++changes; });
    model->selectHdItem(model->hdItems()[3]);
    EXPECT_EQ(selected(), std::vector<int64_t>{4});
    EXPECT_EQ(phones->take(), (std::vector<Command>{{"phone-1", 9, 12, 4}}));
    EXPECT_GE(changes, 2);  // the old item's and the new item's change

    // Without a phone in the current scene the commands go nowhere.
    service->switchScene(std::string("scene-2"), std::make_shared<Channel>());
    model->selectHdItem(model->hdItems()[2]);
    model->requestDoubleCamera(true);
    EXPECT_TRUE(phones->take().empty());

    model->leaveTapped(true);
    EXPECT_TRUE(model->leave());
    model->leaveTapped(false);
    EXPECT_TRUE(model->leave());
    model->leaveTapped(true);
    EXPECT_FALSE(model->leave());
}

TEST_F(HomeCommandsTest, MicrophoneReloadKeepsTheSelectionOrFallsBackToTheDefault) {
    auto device = [](const std::string& id, const std::string& name) {
        auto d = std::make_shared<avfoundation::CaptureDevice>();
        d->uniqueID = id;
        d->localizedName = name;
        d->mediaType = media::MediaType::audio;
        d->backend = avfoundation::DeviceBackend::pulse;
        return avfoundation::CaptureDeviceRef(d);
    };
    auto builtIn = device("built-in", "Built-in"), usb = device("usb", "USB headset"), dock = device("dock", "Dock");
    auto selectedIds = [&] {
        std::vector<std::string> ids;
        for (const auto& item : model->microphoneItems())
            if (item->selected()) ids.push_back(item->uniqueID().value_or(""));
        return ids;
    };

    model->loadMicrophones({builtIn, usb}, builtIn);
    EXPECT_EQ(selectedIds(), std::vector<std::string>{"built-in"});
    ASSERT_EQ(model->microphoneItems().size(), 2u);
    EXPECT_EQ(model->microphoneItems()[1]->name(), std::optional<std::string>("USB headset"));

    model->selectMicrophone(model->findMicrophoneItem("usb"));
    EXPECT_EQ(selectedIds(), std::vector<std::string>{"usb"});
    model->loadMicrophones({dock, usb, builtIn}, builtIn);
    EXPECT_EQ(selectedIds(), std::vector<std::string>{"usb"});
    // The chosen one went away: the default input takes over.
    model->loadMicrophones({dock, builtIn}, builtIn);
    EXPECT_EQ(selectedIds(), std::vector<std::string>{"built-in"});
    // No default input and nothing chosen before: nothing is selected.
    model->loadMicrophones({dock}, nullptr);
    EXPECT_TRUE(selectedIds().empty());
}

}  // namespace
