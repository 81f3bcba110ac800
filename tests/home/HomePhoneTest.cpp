// SPDX-License-Identifier: GPL-3.0-or-later
// A phone on the network against the started controller: its connection
// request and the road of its frames into a scene, the preview and the
// composed picture.
#include <atomic>

#include "core/NotificationDefines.h"
#include "engine/composition/Layouter.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/home/FrameHelpers.h"
#include "tests/home/HomeFixture.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

class HomePhoneTest : public HomeFixture {};

// Keeps the composed frames the layer hands out.
struct ComposedFrames : MergeDelegate {
    std::mutex mutex;
    std::vector<media::PixelBufferRef> frames;
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex);
        frames.push_back(buffer);
    }
};

TEST_F(HomePhoneTest, AConnectionRequestOpensTheConsentOnceAndConsentsOnlyThatPhone) {
    auto other = phoneOn("127.0.0.3", phone->port());
    startModel();
    sendToComputer(*phone, R"({"deviceName": "Anna's phone", "IPv4": "127.0.0.2"})");
    ASSERT_TRUE(runUntil([&] { return !routes.empty(); }));
    EXPECT_EQ(routes.front(), "Velorin://requireconnectview");
    EXPECT_EQ(HomeViewModel::pendingConnectName(), "Anna's phone");
    EXPECT_EQ(HomeViewModel::pendingConnectIp(), "127.0.0.2");

    auto& center = notify::NotificationCenter::defaultCenter();
    // A consent for an address that asked nothing, one without an address and
    // one whose object is no text send nothing.
    center.post(NotificationDefines::askConnection, std::string("127.0.0.3"));
    center.post(NotificationDefines::askConnection);
    center.post(NotificationDefines::askConnection, 127);  // not an address text
    drain();
    EXPECT_FALSE(other->receive(200ms));
    EXPECT_FALSE(phone->receive(50ms));

    center.post(NotificationDefines::askConnection, std::string("127.0.0.2"));
    drain();
    auto consent = phone->receive(2s);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, "cebpjnxq-hqunch-ctqyb-zcesrd::9");
    EXPECT_FALSE(other->receive(200ms));

    // Agreeing consents once.
    center.post(NotificationDefines::askConnection, std::string("127.0.0.2"));
    drain();
    EXPECT_FALSE(phone->receive(200ms));
    EXPECT_EQ(routes.size(), 1u);
}

TEST_F(HomePhoneTest, ARefusalSendsNothingAndFreesTheRegistryForAnotherPhonesRequest) {
    auto other = phoneOn("127.0.0.3", phone->port());
    startModel();
    int changes = 0;
    QObject::connect(&model->connectionRequestModel(), &ConnectionRequestModel::pendingRequestChanged,
                     [&] { ++changes; });
    sendToComputer(*phone, R"({"deviceName": "Anna's phone", "IPv4": "127.0.0.2"})");
    ASSERT_TRUE(runUntil([&] { return routes.size() == 1; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ConnectionRequestModel::consentOwner(), &model->connectionRequestModel());
    // While Anna's request waits, the registry holds back every other one.
    sendToComputer(*other, R"({"deviceName": "Ben's phone", "IPv4": "127.0.0.3"})");
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(routes.size(), 1u);

    model->declineConnection("127.0.0.3");  // not the pending one: nothing
    EXPECT_TRUE(model->pendingRequest());
    model->declineConnection("127.0.0.2");
    EXPECT_FALSE(model->pendingRequest());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(phone->receive(200ms));

    sendToComputer(*other, R"({"deviceName": "Ben's phone", "IPv4": "127.0.0.3"})");
    ASSERT_TRUE(runUntil([&] { return routes.size() == 2; }));
    EXPECT_EQ(HomeViewModel::pendingConnectName(), "Ben's phone");
    // A refused request is not consented afterwards.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::askConnection, std::string("127.0.0.2"));
    drain();
    EXPECT_FALSE(phone->receive(200ms));
    // A request that replaces a waiting one is announced.
    model->askToConnect(std::make_shared<Device>("Cleo", "127.0.0.4", std::nullopt, 0.0, ConnectWay::wifi, true));
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(model->pendingRequest()->ip, "127.0.0.4");
}

TEST_F(HomePhoneTest, RequestsWithoutAnAddressAndDeviceListingsOpenNoWindow) {
    startModel();
    auto device = std::make_shared<Device>("Nobody", "", std::nullopt, 0.0, ConnectWay::wifi, true);
    model->askToConnect(device);
    announcePhone(*phone, "127.0.0.2");
    dispatch::RunLoop::runFor(100ms);
    EXPECT_TRUE(routes.empty());
    EXPECT_EQ(HomeViewModel::pendingConnectIp(), "default");
}

TEST_F(HomePhoneTest, FirstPhoneFramesMakeSceneOneAndReachPreviewAndComposition) {
    startModel();
    std::vector<ScenesItemRef> announced;
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeScene, dispatch::Queue::main(), [&](const notify::Notification& note) {
            if (auto scene = std::any_cast<std::shared_ptr<ScenesItem>>(&note.object)) announced.push_back(*scene);
        });
    auto composed = std::make_shared<ComposedFrames>();
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, composed);
    model->frameRoad()->updateBackgroundElement(solidFrame(1280, 720, 0, 0, 255));

    announcePhone(*phone, "127.0.0.2");
    auto link = connectPhone("127.0.0.2");
    ASSERT_TRUE(link->sendJson(200, R"({"platfrom": "ios"})"));
    H264StreamMaker::Options options;
    options.width = 320;
    options.height = 240;
    H264StreamMaker maker(options);
    auto units = maker.makeStream(40);
    ASSERT_GE(units.size(), 30u);
    ASSERT_TRUE(link->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
    for (std::size_t i = 2; i < 12; ++i) ASSERT_TRUE(link->sendMessage(202, units[i]));

    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    drain();
    ASSERT_EQ(model->scenes().size(), 2u);
    auto scene = model->scenes().front();
    EXPECT_EQ(scene->title(), bundle::localizedString("scene_title") + "1");
    EXPECT_TRUE(scene->hasSource());
    EXPECT_TRUE(scene->selected());
    EXPECT_EQ(scene->channel().deviceIdentifer, "127.0.0.2");
    EXPECT_TRUE(model->scenes().back()->addScenes());
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.front(), scene);
    EXPECT_EQ(model->adjustService()->sceneId(), scene->scenesId());
    EXPECT_TRUE(model->isPhoneCamera());
    EXPECT_FALSE(model->isSupportDoubleCamera());  // an iPhone over Wi-Fi
    EXPECT_EQ(model->cameraFrame()->width(), 320);
    ASSERT_TRUE(runUntil([&] { return scene->frame() != nullptr; }));

    // The corner box, so the camera's place in the picture is plain to see;
    // the element follows it with the next frames.
    model->layoutCameraBox(false);
    drain();
    const Rect box{612, 352, 160, 90};
    for (std::size_t i = 12; i < units.size(); ++i) ASSERT_TRUE(link->sendMessage(202, units[i]));
    ASSERT_TRUE(runUntil([&] { return model->frameRoad()->cameraElement()->roi() == std::optional<Rect>(box); }, 5s));

    // The composed picture: the background all over, the camera in the
    // corner box mapped from preview points to the frame.
    model->layer()->onTick();
    media::PixelBufferRef frame;
    {
        std::lock_guard lock(composed->mutex);
        ASSERT_FALSE(composed->frames.empty());
        frame = composed->frames.back();
    }
    ASSERT_EQ(frame->width(), 320);
    ASSERT_EQ(frame->height(), 240);
    const Rect inFrame = Layouter::map(box, 788, 458, 320, 240);
    const uint8_t* outside = pixelAt(frame, 10, 10);
    EXPECT_GT(outside[2], 240);  // the red background, scaled
    EXPECT_LT(outside[0], 16);
    EXPECT_LT(outside[1], 16);
    const uint8_t* inside = pixelAt(frame, static_cast<int>(inFrame.x + inFrame.width / 2),
                                  static_cast<int>(inFrame.y + inFrame.height / 2));
    EXPECT_FALSE(inside[2] > 240 && inside[0] < 16 && inside[1] < 16) << "camera missing at its box";
    notify::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
