// SPDX-License-Identifier: GPL-3.0-or-later
// A phone that leaves and comes back while the AI background (Blur or
// Remove) runs, with the real low-quality model: the preview shows the new
// link's pictures at once, and no picture of a link that left.
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/adjust/AdjustEngineManager.h"
#include "engine/ai/AIAjsutLabel.h"
#include "engine/ai/QDDetector.h"
#include "engine/composition/MergeDelegate.h"
#include "home/FrameRoad.h"
#include "tests/home/HomeFixture.h"
#include "tests/home/StreamingPhone.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

// The composed frames of the layer: the road's count of processed camera
// frames when the first one of a given size was composed (the layer
// composes at the camera picture's size).
struct FirstComposedOfSize : MergeDelegate {
    FirstComposedOfSize(std::shared_ptr<Layer> layer, std::shared_ptr<FrameRoad> road)
        : layer(std::move(layer)), road(std::move(road)) {
        this->layer->start();
    }
    ~FirstComposedOfSize() override { layer->stop(); }
    void watchFor(int width, int height) {
        std::lock_guard lock(mutex);
        wanted = {width, height};
        roadFrames.reset();
    }
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        std::lock_guard lock(mutex);
        if (roadFrames || !buffer || std::pair(int(buffer->width()), int(buffer->height())) != wanted) return;
        roadFrames = road->cameraFrames();
    }
    std::optional<uint64_t> firstAt() {
        std::lock_guard lock(mutex);
        return roadFrames;
    }
    std::shared_ptr<Layer> layer;
    std::shared_ptr<FrameRoad> road;
    std::mutex mutex;
    std::pair<int, int> wanted;
    std::optional<uint64_t> roadFrames;
};

struct AiMode {
    const char* name;
    AdjustAction action;
    float blur;
};

void PrintTo(const AiMode& mode, std::ostream* out) { *out << mode.name; }

class ReconnectWithAI : public HomeFixture, public ::testing::WithParamInterface<AiMode> {
protected:
    void TearDown() override {
        // The stage leaves the process's adjust service, and the runner's
        // workers end, before the next test.
        if (model) model->adjustService()->removeAdjust(model->adjustService()->adjustFactory()->aiRemoveAdjust);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (AdjustEngineManager::shared().qDDetector() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (runner)
            while ((runner->sequnceTask()->workerActive() || runner->visio()->sequenceTask()->workerActive()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        HomeFixture::TearDown();
    }
    // What the background panel's Blur or Remove button does.
    void switchAiOn() {
        auto service = model->adjustService();
        const auto& stage = service->adjustFactory()->aiRemoveAdjust;
        const auto& metadata = stage->adjustMetadata();
        metadata->setAdjustLabel(std::make_shared<AIAjsutLabel>(GetParam().blur, ModelResolutionQuality::low));
        metadata->setAdjustAction(GetParam().action);
        metadata->setValueChanged(true);
        service->addAdjust(stage);
    }
    // The shared runner, once the stage that entered the chain holds it.
    std::shared_ptr<QDDetector> heldRunner() {
        if (!runner) runner = model->adjustService()->adjustFactory()->aiRemoveAdjust->qdDetector();
        return runner;
    }
    // A phone announces itself every second, and the list forgets it after
    // two silent ones: it announces again before each link, since the AI
    // stage's first predictions can take longer than that on a busy machine.
    StreamingPhone connect(int width, int height) {
        announcePhone(*phone, "127.0.0.2");
        StreamingPhone link;
        link.width = width;
        link.height = height;
        EXPECT_TRUE(link.start(connectPhone("127.0.0.2")));
        return link;
    }
    // Sends pictures while the main queue runs, until `done` holds.
    bool streamUntil(StreamingPhone& link, const std::function<bool()>& done) {
        return runUntil([&] { return done() || !link.sendUnits(1, 0); }, 10s);
    }
    // The preview's picture, when it is one of `width`.
    bool previewIs(int width) { return model->cameraFrame() && int(model->cameraFrame()->width()) == width; }
    void closeAndWait(StreamingPhone& link) {
        std::string id;
        for (const auto& scene : model->scenes())
            if (scene->channel().deviceIdentifer == "127.0.0.2") id = scene->channel().channelIdentifer;
        ASSERT_FALSE(id.empty());
        link.link->close();
        ASSERT_TRUE(runUntil([&] { return model->disConnectedChannelID() == std::optional(id); }));
        drain();
    }

    std::shared_ptr<QDDetector> runner;
};

TEST_P(ReconnectWithAI, ThePreviewShowsTheNewLinkAtOnceAndNothingOfALinkThatLeft) {
    startModel();
    auto composed = std::make_shared<FirstComposedOfSize>(model->layer(), model->frameRoad());
    model->frameRoad()->addOutput(FrameRoad::Place::recorder, composed);
    // The road's count of processed frames when the preview first showed a
    // picture of the second link, and the widths it showed after that link left.
    std::optional<uint64_t> shownAt;
    bool secondLeft = false;
    std::vector<int> shownAfterLeaving;
    QObject watching;
    QObject::connect(model.get(), &HomeViewModel::cameraFrameChanged, &watching, [&] {
        if (!shownAt && previewIs(352)) shownAt = model->frameRoad()->cameraFrames();
        if (secondLeft && model->cameraFrame()) shownAfterLeaving.push_back(int(model->cameraFrame()->width()));
    });

    // Each link streams a size of its own, so its pictures are known apart.
    auto first = connect(320, 240);
    ASSERT_TRUE(streamUntil(first, [&] { return previewIs(320); }));
    switchAiOn();
    ASSERT_TRUE(streamUntil(first, [&] { return heldRunner() && runner->predictionCount() >= 3; }));
    closeAndWait(first);
    ASSERT_EQ(model->cameraFrame(), nullptr);

    // The first link the AI stage sees after the one it started with.
    composed->watchFor(352, 288);
    // A phone answers the announcements while it is away: it is still listed
    // however long the AI stage took to start (a busy computer runs it behind
    // the other programs).
    announcePhone(*phone, "127.0.0.2");
    auto second = connect(352, 288);
    ASSERT_TRUE(streamUntil(second, [&] { return shownAt && composed->firstAt(); }))
        << "the preview shows no picture of the new link; frames processed: " << model->frameRoad()->cameraFrames();
    EXPECT_LE(*shownAt, *composed->firstAt() + 3);

    // That link leaves while pictures are still in the AI stage: none of
    // them comes back into the preview.
    ASSERT_TRUE(second.sendUnits(10, 0));
    closeAndWait(second);
    ASSERT_EQ(model->cameraFrame(), nullptr);
    secondLeft = true;
    const uint64_t atClose = model->frameRoad()->cameraFrames();
    dispatch::RunLoop::runFor(1s);
    EXPECT_TRUE(shownAfterLeaving.empty()) << "a picture of the link that left came back; frames after the close: "
                                           << model->frameRoad()->cameraFrames() - atClose;
    EXPECT_EQ(model->cameraFrame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReconnectWithAI,
                         ::testing::Values(AiMode{"Blur", AdjustAction::aiBlur, 0.1f},
                                           AiMode{"Remove", AdjustAction::aiRemove, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
