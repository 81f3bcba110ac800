// SPDX-License-Identifier: GPL-3.0-or-later
// Events that phones raise on their links, against the started controller:
// orientation, the resolution report, the double-camera request and the
// disconnect, with one phone and with two.
#include <algorithm>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/adjust/AdjustService.h"
#include "engine/composition/MergeDelegate.h"
#include "home/FrameRoad.h"
#include "tests/home/HomeFixture.h"
#include "tests/home/StreamingPhone.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

constexpr uint32_t kDoubleCamera = 700, kHdInfo = 800;
constexpr int64_t kCameraCategory = 9;

// The next camera command (category 9) on the phone's link.
std::optional<PhoneCommand> nextCameraCommand(PhoneTcp& link, std::chrono::milliseconds timeout = 2s) {
    return nextPhoneCommand(link, kCameraCategory, timeout);
}

class HomePhoneEventsTest : public HomeFixture {
protected:
    StreamingPhone streamFrom(PhoneUdp& udp, const std::string& address, uint32_t tag = 0) {
        announcePhone(udp, address);
        StreamingPhone phone;
        EXPECT_TRUE(phone.start(connectPhone(address), 60, tag));
        return phone;
    }
    ScenesItemRef sceneOf(const std::string& address) {
        for (const auto& scene : model->scenes())
            if (scene->channel().deviceIdentifer == address) return scene;
        return nullptr;
    }
    // The next camera command on `link` while the main queue, where the
    // controller answers, keeps running.
    std::optional<PhoneCommand> answerOn(PhoneTcp& link, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            drain();
            if (auto command = nextCameraCommand(link, 20ms)) return command;
        }
        return std::nullopt;
    }
    static AdjustLabel rotationOf(const AdjustFactoryRef& factory) {
        return factory->rotationAdjust->adjustMetadata()->adjustLabel();
    }
};

TEST_F(HomePhoneEventsTest, OrientationResolutionAndCloseOfOnePhone) {
    startModel();
    auto phone1 = streamFrom(*phone, "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    drain();
    auto scene = sceneOf("127.0.0.2");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->selected());
    const std::string channelId = scene->channel().channelIdentifer;

    // Orientation tag 1 turns the picture by -90 degrees: 320x240 becomes 240x320.
    ASSERT_TRUE(phone1.sendUnits(20, 1));
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() && model->cameraFrame()->width() == 240; }, 5s));
    EXPECT_EQ(rotationOf(model->adjustService()->adjustFactory()), AdjustLabel(int64_t{-90}));
    EXPECT_EQ(model->rotationValue(), 0);  // the toolbar's own turns are apart

    // The resolution report selects 4K, and the phone reads the choice on its link.
    ASSERT_TRUE(phone1.link->sendJson(kHdInfo, R"({"HD": "4"})"));
    ASSERT_TRUE(runUntil([&] { return model->hdItems()[3]->selected(); }));
    for (const auto& item : model->hdItems()) EXPECT_EQ(item->selected(), item->value == 4) << item->value;
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 12, 4));

    // A report that is not JSON is ignored and the link goes on.
    ASSERT_TRUE(phone1.link->sendJson(kHdInfo, "{\"HD\": "));
    ASSERT_TRUE(phone1.link->sendJson(kHdInfo, R"({"HD": "1080"})"));
    ASSERT_TRUE(runUntil([&] { return model->hdItems()[2]->selected(); }));
    EXPECT_EQ(nextCameraCommand(*phone1.link), PhoneCommand(9, 12, 1080));

    // The close: the channel is remembered, the scene keeps its place without
    // its source, and the preview lets go of the phone's picture.
    ASSERT_NE(model->cameraFrame(), nullptr);
    phone1.link->close();
    ASSERT_TRUE(runUntil([&] { return model->disConnectedChannelID() == std::optional(channelId); }));
    drain();
    EXPECT_FALSE(scene->hasSource());
    EXPECT_TRUE(scene->channel().channelIdentifer.empty());
    EXPECT_TRUE(scene->selected());
    EXPECT_NE(std::find(model->scenes().begin(), model->scenes().end(), scene), model->scenes().end());
    EXPECT_EQ(model->cameraFrame(), nullptr);
}

// A phone that turned the picture, closed its link and comes back upright
// (tag 0, which a new link does not tell) has its scene upright from the
// new link's first picture on: the link's end took its turn away.
TEST_F(HomePhoneEventsTest, APhoneThatReconnectsUprightAfterTurningIsUpright) {
    startModel();
    auto first = streamFrom(*phone, "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    // It keeps sending until the turn shows.
    ASSERT_TRUE(runUntil(
        [&] { return (model->cameraFrame() && model->cameraFrame()->width() == 240) || !first.sendUnits(1, 1); },
        5s));
    ASSERT_EQ(model->cameraFrame()->width(), 240);
    const std::string channelId = sceneOf("127.0.0.2")->channel().channelIdentifer;
    first.link->close();
    ASSERT_TRUE(runUntil([&] { return model->disConnectedChannelID() == std::optional(channelId); }));
    drain();
    ASSERT_EQ(model->cameraFrame(), nullptr);

    // Pictures go on until one shows: the first may come before the new
    // link is observed.
    auto again = streamFrom(*phone, "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr || !again.sendUnits(1, 0); }, 5s));
    ASSERT_NE(model->cameraFrame(), nullptr);
    EXPECT_EQ(model->cameraFrame()->width(), 320);  // the first picture shown
    EXPECT_EQ(rotationOf(model->adjustService()->adjustFactory()), AdjustLabel(int64_t{0}));
    ASSERT_TRUE(again.sendUnits(20, 0));
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(model->cameraFrame()->width(), 320);
}

TEST_F(HomePhoneEventsTest, WithTwoPhonesEachEventActsOnItsOwnSceneAndPhone) {
    auto second = phoneOn("127.0.0.3", phone->port());
    startModel();
    auto phone1 = streamFrom(*phone, "127.0.0.2");
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() != nullptr; }, 5s));
    auto phone2 = streamFrom(*second, "127.0.0.3");
    ASSERT_TRUE(runUntil([&] { return sceneOf("127.0.0.3") && sceneOf("127.0.0.3")->hasSource(); }, 5s));
    auto scene1 = sceneOf("127.0.0.2");
    auto scene2 = sceneOf("127.0.0.3");
    ASSERT_TRUE(scene1 && scene2);
    ASSERT_TRUE(scene1->selected());
    ASSERT_FALSE(scene2->selected());
    auto service = model->adjustService();

    // The second phone turns: only its own scene's stage set changes.
    ASSERT_TRUE(phone2.sendUnits(4, 3));
    ASSERT_TRUE(runUntil([&] {
        auto own = service->adjustFactoryOfScene(scene2->scenesId());
        return own && rotationOf(own) == AdjustLabel(int64_t{-270});
    }));
    EXPECT_EQ(rotationOf(service->adjustFactory()), AdjustLabel(int64_t{0}));
    EXPECT_TRUE(service->adjusts().empty());
    ASSERT_TRUE(phone1.sendUnits(6, 0));
    dispatch::RunLoop::runFor(100ms);
    EXPECT_EQ(model->cameraFrame()->width(), 320);

    // Its double-camera request is answered on its own link alone.
    ASSERT_TRUE(phone2.link->sendMessage(kDoubleCamera, {}));
    EXPECT_EQ(answerOn(*phone2.link), PhoneCommand(9, 15, 0));
    EXPECT_FALSE(nextCameraCommand(*phone1.link, 200ms).has_value());

    // Its scene, once current, runs its turned picture.
    scene2->setSelected(true);
    drain();
    ASSERT_TRUE(phone2.sendUnits(20, 3));
    ASSERT_TRUE(runUntil([&] { return model->cameraFrame() && model->cameraFrame()->width() == 240; }, 5s));
}

// The first composed picture of the phone's stream: 320 x 240 as sent; 240
// x 320 turned by a quarter, which the layer stands in a frame of the
// preview's shape as wide as it is high, 320 x 180.
struct FirstPhonePicture : MergeDelegate {
    explicit FirstPhonePicture(std::shared_ptr<Layer> layer) : layer(std::move(layer)) { this->layer->start(); }
    ~FirstPhonePicture() override { layer->stop(); }
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex);
        if (first || !buffer) return;
        const int w = int(buffer->width()), h = int(buffer->height());
        if ((w == 320 && h == 240) || (w == 320 && h == 180)) first = std::pair(w, h);
    }
    std::optional<std::pair<int, int>> size() {
        std::lock_guard lock(mutex);
        return first;
    }
    std::shared_ptr<Layer> layer;
    std::mutex mutex;
    std::optional<std::pair<int, int>> first;
};

struct FirstTag {
    uint32_t tag;
    std::optional<int64_t> degrees;  // none: no rotation stage at all
};

void PrintTo(const FirstTag& c, std::ostream* out) { *out << "tag" << c.tag; }

class LinkThatStartsTurned : public HomePhoneEventsTest, public ::testing::WithParamInterface<FirstTag> {};

// A phone held turned when it connects tells its orientation with its first
// picture's header, before that picture gives its link a scene: the scene
// takes the turn as it binds the link, so the first composed picture, the
// preview's first picture and every one after are turned.
TEST_P(LinkThatStartsTurned, IsTurnedFromItsFirstComposedPicture) {
    startModel();
    auto composed = std::make_shared<FirstPhonePicture>(model->layer());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, composed);
    std::vector<int> previewWidths;
    QObject watching;
    QObject::connect(model.get(), &HomeViewModel::cameraFrameChanged, &watching, [&] {
        if (model->cameraFrame()) previewWidths.push_back(int(model->cameraFrame()->width()));
    });
    const bool turned = GetParam().degrees && *GetParam().degrees % 180 != 0;
    auto link = streamFrom(*phone, "127.0.0.2", GetParam().tag);
    // More pictures follow while the main queue runs, until a few have shown.
    ASSERT_TRUE(runUntil(
        [&] { return (composed->size() && previewWidths.size() >= 3) || !link.sendUnits(1, GetParam().tag); }, 5s));
    EXPECT_EQ(*composed->size(), turned ? std::pair(320, 180) : std::pair(320, 240));
    for (int width : previewWidths) EXPECT_EQ(width, turned ? 240 : 320);
    auto service = model->adjustService();
    const auto& stage = service->adjustFactory()->rotationAdjust;
    EXPECT_EQ(service->chain()->contains(*stage), GetParam().degrees.has_value());
    if (GetParam().degrees) {
        EXPECT_EQ(stage->adjustMetadata()->adjustLabel(), AdjustLabel(*GetParam().degrees));
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, LinkThatStartsTurned,
                         ::testing::Values(FirstTag{1, -90}, FirstTag{3, -270}, FirstTag{0, std::nullopt}),
                         [](const auto& info) { return "tag" + std::to_string(info.param.tag); });

TEST(HomePhoneEventRules, OrientationTagsAndResolutionReports) {
    const std::pair<int64_t, int64_t> turns[] = {{0, 0}, {1, -90}, {2, -180}, {3, -270}, {7, 0}, {-1, 0}};
    for (const auto& [tag, degrees] : turns) EXPECT_EQ(HomeViewModel::rotationForOrientation(tag), degrees) << tag;

    const std::pair<std::string, std::optional<int64_t>> reports[] = {
        {R"({"HD": "4"})", 4},        {R"({"HD": "1080"})", 1080}, {R"({"HD": "4K 1080"})", 4},
        {R"({"HD": "720"})", {}},     {R"({"HD": 1080})", {}},     {R"({})", {}},
        {R"(["HD", "4"])", {}},       {R"("4")", {}},              {"{\"HD\": \"4\"", {}},
        {"\xff\xfe", {}},             {"", {}},
    };
    for (const auto& [body, resolution] : reports)
        EXPECT_EQ(HomeViewModel::resolutionFromHdInfo(std::vector<uint8_t>(body.begin(), body.end())), resolution)
            << body;
}

}  // namespace
