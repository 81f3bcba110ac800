// SPDX-License-Identifier: GPL-3.0-or-later
// Changes of the chain's make-up while a frame runs through a slow stage:
// the callers never wait for the frame, readers see the change at once, and
// the stages get it in order right after the frame, never during it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "core/NotificationDefines.h"
#include "engine/adjust/AdjustFakes.h"
#include "engine/adjust/AdjustService.h"
#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;
using Reports = std::vector<std::pair<bool, int>>;

constexpr uint64_t kLocalSource = 9;

class AdjustChainChangeTest : public ::testing::Test {
protected:
    VideoDataExchangeCenter center;
    std::shared_ptr<AdjustService> service = AdjustService::create(center);
    std::shared_ptr<Outputs> outputs = std::make_shared<Outputs>();
    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
    ChannelRef camera = channel(kLocalSource, "CAM");
    Trace trace;

    void SetUp() override {
        ASSERT_TRUE(dispatch::isMainThread());
        service->setAdjustOutputDelegate(outputs);
        service->setAdjustChangedDelegate(changes);
        service->switchScene("scene-1", camera);
    }
    // The main thread never waits for the stages, unless a test makes it.
    void TearDown() override { EXPECT_EQ(service->mainThreadStageWaits(), mainThreadWaits); }
    uint64_t mainThreadWaits = 0;

    // Adds `stages` while no frame runs, then sends a frame of `source` and
    // waits until `slow` holds it.
    void holdAFrame(SlowStage& slow, std::initializer_list<IAdjustRef> stages, const ChannelRef& source) {
        for (const auto& stage : stages) service->addAdjust(stage);
        changes->take();
        ASSERT_TRUE(service->offerFrame(source, numbered(8, 4)));
        ASSERT_TRUE(slow.waitForFrames(1));
    }
};

// Every call the panels, the toolbar and the scenes make, on the main thread
// while a synchronous stage sleeps through its frame: each returns well
// within one of the stage's sleeps, and the frame is still held when the last
// one is back. One that waited for the frame would take the watchdog's two
// seconds.
TEST_F(AdjustChainChangeTest, NoCallFromTheMainThreadWaitsForASlowFrame) {
    RegistryScope registry;
    auto phone = channel(2, "PHONE", "10.0.0.7");
    service->switchScene("scene-1", phone);
    auto slow = std::make_shared<SlowStage>(5);
    auto kept = std::make_shared<SyncStage>(6);
    ASSERT_NO_FATAL_FAILURE(holdAFrame(*slow, {slow, kept}, phone));
    auto added = std::make_shared<SyncStage>(1), elsewhere = std::make_shared<SyncStage>(2),
         here = std::make_shared<SyncStage>(3);
    const auto& setting = slow->adjustMetadata();

    const std::pair<const char*, std::function<void()>> calls[] = {
        {"add a new stage", [&] { service->addAdjust(added); }},
        {"add a running stage again", [&] { service->addAdjust(slow); }},
        {"move a running stage's setting",
         [&] {
             setting->setAdjustLabel(0.25f);
             setting->setValueChanged(true);
             service->adjustSettingChanged(*slow);
         }},
        {"run the newest frame again", [&] { service->rerunNewestFrame(); }},
        {"send a camera command", [&] { service->syncMetadataToDevice(std::make_shared<AdjustMetadata>()); }},
        {"read the chain",
         [&] {
             EXPECT_TRUE(service->chain()->contains(*added));
             EXPECT_FALSE(service->isRunning(AdjustCategory::aiBackground, AdjustAction::aiBlur));
             EXPECT_EQ(service->sceneId(), "scene-1");
             EXPECT_EQ(service->currentDeviceId(), "10.0.0.7");
             EXPECT_TRUE(service->newestFrame());
         }},
        {"remove a running stage", [&] { service->removeAdjust(kept); }},
        {"remove the stage whose frame runs", [&] { service->removeAdjust(slow); }},
        {"add to a scene that is not current", [&] { service->addAdjustToScene("scene-2", elsewhere); }},
        {"ask for a scene's stage set", [&] { EXPECT_TRUE(service->adjustFactoryOfScene("scene-2")); }},
        {"switch scenes", [&] { service->switchScene("scene-2", channel(kLocalSource, "CAM2")); }},
        {"switch back", [&] { service->switchScene("scene-1", camera); }},
        {"add to the current scene", [&] { service->addAdjustToScene("scene-1", here); }},
        {"remove all", [&] { service->removeAllAdjusts(); }},
    };
    for (const auto& [what, call] : calls) {
        const auto start = Clock::now();
        call();
        EXPECT_LT(Clock::now() - start, SlowStage::kSleep / 2) << what;
    }
    EXPECT_TRUE(slow->inFrame()) << "the frame ended before the calls were through";
    slow->letGo();
    EXPECT_FALSE(slow->timedOut);
    EXPECT_EQ(registry.registry->count(), 1u);

    // Then the stages get every change, in order, without another frame.
    const Reports expected{{true, 1},  {false, 6}, {false, 5}, {false, 1}, {true, 2},
                           {false, 2}, {true, 1},  {true, 3},  {false, 1}, {false, 3}};
    ASSERT_TRUE(changes->waitFor(expected.size()));
    EXPECT_EQ(changes->take(), expected);
    EXPECT_FALSE(slow->overlapped);
}

// Changes made while a frame runs: that frame ends with the chain it started
// with, the changes follow in the order they were made (an add and remove of
// the same stage leaves it out), with no frame needed to carry them, and the
// next frame runs the new chain.
TEST_F(AdjustChainChangeTest, ChangesMadeDuringAFrameFollowItInOrder) {
    auto slow = std::make_shared<SlowStage>(5, &trace);
    auto kept = std::make_shared<SyncStage>(6, &trace);
    ASSERT_NO_FATAL_FAILURE(holdAFrame(*slow, {slow, kept}, camera));
    auto first = std::make_shared<SyncStage>(1, &trace), brief = std::make_shared<SyncStage>(3, &trace);
    service->addAdjust(first);
    service->addAdjust(brief);
    service->removeAdjust(brief);
    service->removeAdjust(slow);
    // Readers see the new chain at once; the stages do not yet.
    EXPECT_EQ(service->adjusts(), (std::vector<IAdjustRef>{first, kept}));
    EXPECT_FALSE(first->delegate());
    EXPECT_TRUE(changes->take().empty());

    slow->letGo();
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(trace.ids(), (std::vector<int>{5, 6}));
    ASSERT_TRUE(changes->waitFor(4));
    EXPECT_EQ(changes->take(), (Reports{{true, 1}, {true, 3}, {false, 3}, {false, 5}}));
    EXPECT_EQ(first->delegate(), service);
    EXPECT_EQ(brief->prepared, 1);
    EXPECT_EQ(brief->removed, 1);
    EXPECT_FALSE(brief->delegate());
    EXPECT_EQ(slow->removed.load(), 1);
    EXPECT_FALSE(slow->delegate());
    EXPECT_FALSE(slow->overlapped);

    ASSERT_TRUE(service->offerFrame(camera, numbered(8, 4)));
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_EQ(trace.ids(), (std::vector<int>{5, 6, 1, 6}));
}

// A setting that goes back when its stage is removed goes back when the
// removal is asked for, not when the stage is torn down after the frame: a
// slider moved after a reset during the same frame keeps its value.
TEST_F(AdjustChainChangeTest, ASettingWrittenAfterARemovalDuringAFrameStays) {
    auto slow = std::make_shared<SlowStage>(5);
    const auto transparency = service->adjustFactory()->transparencyAdjust;
    const auto& setting = transparency->adjustMetadata();
    setting->setAdjustLabel(0.25f);
    ASSERT_NO_FATAL_FAILURE(holdAFrame(*slow, {slow, transparency}, camera));
    service->removeAllAdjusts();
    EXPECT_EQ(setting->floatLabel(), 1.0f);
    setting->setAdjustLabel(0.5f);
    service->addAdjust(transparency);
    slow->letGo();

    ASSERT_TRUE(changes->waitFor(3));
    EXPECT_EQ(changes->take(), (Reports{{false, 5}, {false, 6}, {true, 6}}));
    EXPECT_EQ(setting->floatLabel(), 0.5f);
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_EQ(pixelAt(outputs->frames[1].second, 7, 3) >> 24, 127u);
}

// A scene switch during a frame: the frame ends in the old chain, the frames
// after it are the new scene's source's, through the new scene's chain (an
// empty one: the very buffer comes out), and the old source's stop short.
TEST_F(AdjustChainChangeTest, AScenesSwitchDuringAFrameTakesTheFramesAfterIt) {
    auto slow = std::make_shared<SlowStage>(5);
    const auto firstSet = service->adjustFactory();
    ASSERT_NO_FATAL_FAILURE(holdAFrame(*slow, {slow}, camera));
    auto phone = channel(2, "PHONE", "10.0.0.7");
    service->switchScene("scene-2", phone);
    EXPECT_EQ(service->sceneId(), "scene-2");
    EXPECT_EQ(service->currentChannelId(), "PHONE");
    EXPECT_TRUE(service->adjusts().empty());
    EXPECT_NE(service->adjustFactory(), firstSet);

    auto phoneFrame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(phone, phoneFrame));
    ASSERT_TRUE(service->offerFrame(camera, numbered(8, 4)));
    slow->letGo();
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_EQ(outputs->frames[0].first, camera);
    EXPECT_EQ(outputs->frames[1].second, phoneFrame);
    ASSERT_TRUE(changes->waitFor(1));
    EXPECT_EQ(changes->take(), (Reports{{false, 5}}));
    EXPECT_FALSE(slow->delegate());
    EXPECT_EQ(slow->removed.load(), 0);  // a switch keeps the scene's stages
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 2u);
}

// A stage with a worker of its own delivers while another frame is held on
// the chain's worker: its result finds the next stage and comes out without
// waiting for that frame. Once its removal is asked for, and waits for the
// held frame, its late results go nowhere.
TEST_F(AdjustChainChangeTest, AStageOnItsOwnWorkerNeverWaitsForTheFrameThatRuns) {
    auto slow = std::make_shared<SlowStage>(1);
    auto async = std::make_shared<AsyncStage>(3);
    auto last = std::make_shared<SyncStage>(6, &trace);
    for (const auto& stage : std::vector<IAdjustRef>{slow, async, last}) service->addAdjust(stage);
    slow->letGo();
    ASSERT_TRUE(service->offerFrame(camera, numbered(8, 4)));
    ASSERT_TRUE(async->received.wait());
    slow->hold();
    ASSERT_TRUE(service->offerFrame(camera, numbered(8, 4)));
    ASSERT_TRUE(slow->waitForFrames(2));

    async->release.open();
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(trace.ids(), (std::vector<int>{6}));
    EXPECT_TRUE(slow->inFrame());

    service->removeAdjust(async);
    slow->letGo();
    // The held frame goes on to the removed stage (the removal waited for
    // it), whose result is dropped.
    for (auto deadline = Clock::now() + 2s; async->deliveries < 2 && Clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(async->deliveries.load(), 2);
    EXPECT_EQ(outputs->count(), 1u);
    ASSERT_TRUE(service->offerFrame(camera, numbered(8, 4)));
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_EQ(trace.ids(), (std::vector<int>{6, 6}));
    EXPECT_FALSE(slow->timedOut);
}

// The check itself: a frame run on the main thread takes the stages the way
// a make-up change on that thread once did, and is counted; on the chain's
// worker it is not.
TEST_F(AdjustChainChangeTest, AFrameRunOnTheMainThreadIsCounted) {
    ASSERT_TRUE(service->offerFrame(camera, numbered(4, 2)));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(service->mainThreadStageWaits(), 0u);

    service->outputEvent(std::make_shared<CMSampleBufferWithChannel>(camera, numbered(4, 2)));
    EXPECT_EQ(outputs->count(), 2u);
    EXPECT_EQ(service->mainThreadStageWaits(), 1u);
    mainThreadWaits = 1;
}

}  // namespace
}  // namespace velorin
