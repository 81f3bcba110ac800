// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustService.h"

#include <gtest/gtest.h>

#include "engine/adjust/AdjustFakes.h"
#include "support/Eventually.h"
#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {
namespace {

using namespace test;

constexpr uint64_t kLocal = 9;

std::vector<int> idsOf(const std::vector<IAdjustRef>& adjusts) {
    std::vector<int> ids;
    for (const auto& adjust : adjusts) ids.push_back(adjust->sequenceID());
    return ids;
}

class AdjustServiceTest : public ::testing::Test {
protected:
    VideoDataExchangeCenter center;
    std::shared_ptr<AdjustService> service = AdjustService::create(center);
    std::shared_ptr<Outputs> outputs = std::make_shared<Outputs>();
    std::shared_ptr<Changes> changes = std::make_shared<Changes>();
    std::shared_ptr<ChannelLog> scenes = std::make_shared<ChannelLog>();
    std::shared_ptr<ChannelLog> tile = std::make_shared<ChannelLog>();
    ChannelRef camera = channel(kLocal, "CAM");

    void SetUp() override {
        service->setAdjustOutputDelegate(outputs);
        service->setAdjustChangedDelegate(changes);
        service->setCheckSceneDelegate(scenes);
        service->setOriginalDelegate("scene-1", tile);
        service->switchScene("scene-1", camera);
        changes->take();
    }
};

TEST_F(AdjustServiceTest, EmptyChainHandsOutTheVeryBuffer) {
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(outputs->frames[0].second, frame);
    EXPECT_EQ(outputs->frames[0].first, camera);
}

TEST_F(AdjustServiceTest, StagesRunInAscendingIdOnACopyAndDuplicatesAreSilent) {
    Trace trace;
    auto s6 = std::make_shared<SyncStage>(6, &trace), s1 = std::make_shared<SyncStage>(1, &trace),
         s3 = std::make_shared<SyncStage>(3, &trace);
    service->addAdjust(s6), service->addAdjust(s1), service->addAdjust(s3);
    EXPECT_EQ(idsOf(service->adjusts()), (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(changes->take(), (std::vector<std::pair<bool, int>>{{true, 6}, {true, 1}, {true, 3}}));

    auto duplicate = std::make_shared<SyncStage>(3, &trace);
    service->addAdjust(duplicate);
    EXPECT_EQ(duplicate->prepared, 0);
    EXPECT_TRUE(changes->take().empty());
    EXPECT_EQ(idsOf(service->adjusts()), (std::vector<int>{1, 3, 6}));

    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(trace.ids(), (std::vector<int>{1, 3, 6}));
    const auto& out = outputs->frames[0].second;
    EXPECT_NE(out, frame);  // the chain worked on a copy
    EXPECT_EQ(pixelAt(out, 7, 3), pixelAt(frame, 7, 3));
    // The tile got the unprocessed buffer itself.
    ASSERT_EQ(tile->seen().size(), 1u);
    EXPECT_EQ(tile->seen()[0].second, frame);
}

// Stages that all leave their input alone (a 4K picture's copy costs) take
// the frame itself; one that may write into it makes the chain run on a copy.
TEST_F(AdjustServiceTest, OnlyAStageThatWritesInPlaceGetsACopy) {
    auto s1 = std::make_shared<SyncStage>(1), s4 = std::make_shared<SyncStage>(4);
    s1->inPlace = s4->inPlace = false;
    service->addAdjust(s1), service->addAdjust(s4);
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(outputs->frames[0].second, frame);

    service->addAdjust(std::make_shared<SyncStage>(6));
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_NE(outputs->frames[1].second, frame);
    EXPECT_EQ(pixelAt(outputs->frames[1].second, 7, 3), pixelAt(frame, 7, 3));
}

// Behind a busy worker, a source's waiting frame gives way to its next one,
// which keeps the waiting one's turn: the worker takes each source's newest.
// Frames of four sources wait at most; a fifth source's is dropped at the
// door, and still tells that its source sends.
TEST_F(AdjustServiceTest, AWaitingFrameGivesWayToItsSourcesNextAndAFifthSourceWaitsNot) {
    Gate inHand, release;
    std::atomic<int> calls{0};
    scenes->hook = [&] {
        if (calls++ == 0) {
            inHand.open();
            release.wait();
        }
    };
    std::vector<media::PixelBufferRef> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(numbered(4, 2));
    ASSERT_TRUE(service->offerFrame(camera, frames[0]));
    ASSERT_TRUE(inHand.wait());  // the worker holds frame 0
    EXPECT_TRUE(service->offerFrame(camera, frames[1]));
    const std::vector<ChannelRef> others{channel(kLocal, "A"), channel(kLocal, "B"), channel(kLocal, "C")};
    for (const auto& other : others) EXPECT_TRUE(service->offerFrame(other, numbered(4, 2)));
    for (int i = 2; i <= 4; ++i) EXPECT_TRUE(service->offerFrame(camera, frames[i])) << i;
    const auto beforeDropped = std::chrono::steady_clock::now();
    const auto fifth = channel(kLocal, "D");
    EXPECT_FALSE(service->offerFrame(fifth, numbered(4, 2)));
    ASSERT_TRUE(service->lastFrameAt(fifth->channelIdentifer));
    EXPECT_GE(*service->lastFrameAt(fifth->channelIdentifer), beforeDropped);
    EXPECT_FALSE(service->lastFrameAt("OTHER"));
    EXPECT_EQ(service->framesArrived(camera->channelIdentifer), 5u);
    release.open();
    ASSERT_TRUE(outputs->waitFor(2));
    ASSERT_TRUE(test::eventually([&] { return tile->seen().size() == 5; }));
    EXPECT_EQ(outputs->frames[1].second, frames[4]);
    const auto seen = tile->seen();
    std::vector<std::string> order;
    for (const auto& [source, frame] : seen) order.push_back(source->channelIdentifer);
    EXPECT_EQ(order, (std::vector<std::string>{"CAM", "CAM", "A", "B", "C"}));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 2u);
}

// A setting made ready off the frame road shows on the newest frame at once:
// that frame runs the chain again (a fresh copy), not the scene check nor the
// tiles; a stage outside the chain, or no frame yet, asks for nothing.
TEST_F(AdjustServiceTest, ASettingMadeReadyRunsTheNewestFrameAgain) {
    Trace trace;
    auto stage = std::make_shared<SyncStage>(1, &trace);
    service->addAdjust(stage);
    service->rerunNewestFrame();  // no frame yet
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));

    auto outside = std::make_shared<SyncStage>(2, &trace);
    service->adjustSettingChanged(*outside);
    service->adjustSettingChanged(*stage);
    ASSERT_TRUE(outputs->waitFor(2));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 2u);
    EXPECT_EQ(service->reruns(), 1u);
    EXPECT_EQ(trace.ids(), (std::vector<int>{1, 1}));
    const auto& again = outputs->frames[1].second;
    EXPECT_NE(again, frame);
    EXPECT_NE(again, outputs->frames[0].second);
    EXPECT_EQ(pixelAt(again, 7, 3), pixelAt(frame, 7, 3));
    EXPECT_EQ(scenes->seen().size(), 1u);
    EXPECT_EQ(tile->seen().size(), 1u);

    // Another source's scene: its frames were never the newest of this one.
    service->switchScene("scene-2", channel(kLocal, "OTHER"));
    service->rerunNewestFrame();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 2u);
}

// What a stage may read to get ready: the current source's newest frame
// itself, not the chain's copy, and nothing once another source is current.
TEST_F(AdjustServiceTest, TheNewestFrameIsTheCurrentSourcesOwnAsItCame) {
    EXPECT_FALSE(service->newestFrame());
    service->addAdjust(std::make_shared<SyncStage>(1));
    auto frame = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(service->newestFrame(), frame);
    EXPECT_NE(outputs->frames[0].second, frame);

    auto next = numbered(8, 4);
    ASSERT_TRUE(service->offerFrame(camera, next));
    ASSERT_TRUE(outputs->waitFor(2));
    EXPECT_EQ(service->newestFrame(), next);
    service->switchScene("scene-2", channel(kLocal, "OTHER"));
    EXPECT_FALSE(service->newestFrame());
}

TEST_F(AdjustServiceTest, OtherChannelsReachOnlyTheSceneCheckAndTheTiles) {
    auto other = channel(kLocal, "OTHER");
    service->addAdjust(std::make_shared<SyncStage>(1));
    ASSERT_TRUE(service->offerFrame(other, numbered(4, 2)));
    ASSERT_TRUE(service->offerFrame(camera, numbered(4, 2)));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(outputs->frames[0].first, camera);
    ASSERT_EQ(scenes->seen().size(), 2u);
    EXPECT_EQ(scenes->seen()[0].first, other);
    ASSERT_EQ(tile->seen().size(), 2u);
    EXPECT_EQ(tile->seen()[0].first, other);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 1u);
}

TEST(AdjustServiceWithoutScene, ChannelWithoutIdentifierPassesWhileNoChannelIsCurrent) {
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    auto outputs = std::make_shared<Outputs>();
    service->setAdjustOutputDelegate(outputs);
    ASSERT_TRUE(service->offerFrame(channel(kLocal, "CAM"), numbered(4, 2)));
    ASSERT_TRUE(service->offerFrame(channel(kLocal, ""), numbered(4, 2)));
    ASSERT_TRUE(outputs->waitFor(1));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(outputs->count(), 1u);
    EXPECT_TRUE(outputs->frames[0].first->channelIdentifer.empty());
}

struct Relayed : FromRemoteEventDelegate {
    std::vector<uint64_t> actions;
    void fromRemoteeventWithChannel(const ChannelRef&, uint64_t action, const std::any&) override {
        actions.push_back(action);
    }
};

TEST_F(AdjustServiceTest, LinkEventsConnectRemoveAndRelay) {
    auto relayed = std::make_shared<Relayed>();
    service->setFromRemoteEventDelegate(relayed);
    EXPECT_EQ(center.delegate(), service);

    center.raiseEvent(camera, 2);
    EXPECT_EQ(center.observerCount(), 1u);
    EXPECT_TRUE(relayed->actions.empty());
    auto frame = numbered(4, 2);
    center.putSampleBuffer(camera, media::SampleBuffer::createForImageBuffer(frame, {}));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(outputs->frames[0].second, frame);

    EXPECT_TRUE(service->lastFrameAt(camera->channelIdentifer));

    center.raiseEvent(camera, 6, uint32_t{1});
    EXPECT_EQ(center.observerCount(), 1u);
    center.raiseEvent(camera, 5);
    EXPECT_EQ(center.observerCount(), 0u);
    EXPECT_FALSE(service->lastFrameAt(camera->channelIdentifer)) << "kept after its link went";
    center.raiseEvent(nullptr, 6);
    EXPECT_EQ(relayed->actions, (std::vector<uint64_t>{6, 5}));
}

// Three phones connected, the first one shown: the hub hands every buffer
// to every observer, yet each picture of the shown phone runs its chain
// once, and the scene check and each tile see each picture of every phone
// once, also while the hidden phones send nothing.
TEST_F(AdjustServiceTest, WithSeveralPhonesConnectedEachPictureIsWorkedOnce) {
    auto shown = channel(3, "PHONE-A", "127.0.0.2");
    const std::vector<ChannelRef> hidden{channel(3, "PHONE-B", "127.0.0.3"), channel(2, "PHONE-C", "127.0.0.4")};
    auto otherTile = std::make_shared<ChannelLog>();
    service->setOriginalDelegate("scene-2", otherTile);
    service->switchScene("scene-1", shown);
    Trace trace;
    service->addAdjust(std::make_shared<SyncStage>(4, &trace));
    center.raiseEvent(shown, 2);
    for (const auto& phone : hidden) center.raiseEvent(phone, 2);
    ASSERT_EQ(center.observerCount(), 3u);

    std::vector<std::pair<ChannelRef, media::PixelBufferRef>> sent;
    // One picture at a time, each through the worker before the next, so
    // none is dropped at the door.
    const auto put = [&](const ChannelRef& phone) {
        auto frame = numbered(8, 4);
        sent.emplace_back(phone, frame);
        center.putSampleBuffer(phone, media::SampleBuffer::createForImageBuffer(frame, {}));
        return test::eventually([&] { return otherTile->seen().size() >= sent.size(); }, 2s);
    };
    constexpr int kPictures = 5;
    for (int i = 0; i < kPictures; ++i) ASSERT_TRUE(put(shown)) << i;  // the others send nothing
    for (int i = 0; i < kPictures; ++i)
        for (const auto& phone : {shown, hidden[0], hidden[1]}) ASSERT_TRUE(put(phone)) << i;
    ASSERT_TRUE(outputs->waitFor(2 * kPictures));
    std::this_thread::sleep_for(50ms);  // anything counted twice would be in by now

    EXPECT_EQ(trace.ids().size(), std::size_t(2 * kPictures)) << "the shown phone's chain ran more than once a picture";
    ASSERT_EQ(outputs->count(), std::size_t(2 * kPictures));
    for (const auto& [phone, frame] : outputs->frames) EXPECT_EQ(phone, shown);
    for (ChannelLog* log : {tile.get(), otherTile.get(), scenes.get()}) {
        const auto seen = log->seen();
        ASSERT_EQ(seen.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(seen[i].first, sent[i].first) << i;
            if (log != scenes.get()) {
                EXPECT_EQ(seen[i].second, sent[i].second) << i;
            }
        }
    }

    // A phone that leaves takes its relay along; the others still arrive once.
    center.raiseEvent(hidden[0], 5);
    ASSERT_EQ(center.observerCount(), 2u);
    ASSERT_TRUE(put(shown));
    ASSERT_TRUE(outputs->waitFor(2 * kPictures + 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(trace.ids().size(), std::size_t(2 * kPictures + 1));
    EXPECT_EQ(otherTile->seen().size(), sent.size());
}

TEST_F(AdjustServiceTest, ScenesKeepTheirOwnChainsAndStages) {
    // The chain of scene 1 was built before any scene was current: carried over.
    VideoDataExchangeCenter otherCenter;
    auto fresh = AdjustService::create(otherCenter);
    auto first = fresh->adjustFactory();
    auto a1 = std::make_shared<SyncStage>(1), a6 = std::make_shared<SyncStage>(6);
    fresh->addAdjust(a6), fresh->addAdjust(a1);
    fresh->switchScene("s1", camera);
    EXPECT_EQ(fresh->adjusts(), (std::vector<IAdjustRef>{a1, a6}));
    EXPECT_EQ(fresh->adjustFactory(), first);

    // Same scene, same channel: nothing happens.
    const int prepared = a1->prepared;
    fresh->switchScene("s1", camera);
    EXPECT_EQ(a1->prepared, prepared);

    // The second scene starts empty with a stage set of its own.
    auto phone = channel(2, "PHONE", "10.0.0.7");
    fresh->switchScene("s2", phone);
    EXPECT_TRUE(fresh->adjusts().empty());
    EXPECT_NE(fresh->adjustFactory(), first);
    EXPECT_EQ(fresh->currentDeviceId(), "10.0.0.7");
    EXPECT_FALSE(a1->delegate());
    auto b3 = std::make_shared<SyncStage>(3);
    fresh->addAdjust(b3);

    // Back to the first: its stages in their order, its factory.
    fresh->switchScene("s1", camera);
    EXPECT_EQ(fresh->adjusts(), (std::vector<IAdjustRef>{a1, a6}));
    EXPECT_EQ(fresh->adjustFactory(), first);
    EXPECT_EQ(a1->delegate(), fresh);
    EXPECT_FALSE(b3->delegate());

    // A new channel in the same scene re-prepares the same stages.
    auto camera2 = channel(kLocal, "CAM2", "usb-2");
    fresh->switchScene("s1", camera2);
    EXPECT_EQ(fresh->adjusts(), (std::vector<IAdjustRef>{a1, a6}));
    EXPECT_EQ(fresh->currentChannelId(), "CAM2");
    EXPECT_EQ(fresh->currentDeviceId(), "usb-2");
    EXPECT_EQ(a1->prepared, prepared + 2);
    fresh->switchScene("s2", phone);
    EXPECT_EQ(fresh->adjusts(), (std::vector<IAdjustRef>{b3}));
    // No scene id: nothing.
    fresh->switchScene(std::nullopt, camera);
    EXPECT_EQ(fresh->sceneId(), "s2");
}

TEST_F(AdjustServiceTest, SharedResourcesAreHeldOncePerStage) {
    int held = 0;
    auto stage = std::make_shared<SyncStage>(4, nullptr, &held);
    service->addAdjust(stage);
    EXPECT_EQ(held, 1);
    // Scene switches re-prepare stages that never left: no second hold.
    service->switchScene("scene-2", camera);
    service->switchScene("scene-1", camera);
    service->switchScene("scene-1", channel(kLocal, "CAM3"));
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(stage->holdsSharedResources());
    EXPECT_GE(stage->prepared, 3);

    // Removing a stage that was never in the chain releases nothing.
    auto stranger = std::make_shared<SyncStage>(4, nullptr, &held);
    service->removeAdjust(stranger);
    EXPECT_EQ(stranger->removed, 1);
    EXPECT_EQ(held, 1);
    // ... but it does remove the chain's stage of the same id, as a removal does.
    EXPECT_TRUE(service->adjusts().empty());
    EXPECT_EQ(changes->take().back(), (std::pair<bool, int>{false, 4}));

    service->removeAdjust(stage);
    service->removeAdjust(stage);
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(stage->holdsSharedResources());
    service->addAdjust(stage);
    EXPECT_EQ(held, 1);
}

TEST_F(AdjustServiceTest, AStageWithItsOwnWorkerHandsOnAndARemovedOneDeliversNothing) {
    Trace trace;
    auto async = std::make_shared<AsyncStage>(3);
    auto last = std::make_shared<SyncStage>(6, &trace);
    service->addAdjust(async), service->addAdjust(last);

    async->release.open();
    ASSERT_TRUE(service->offerFrame(camera, numbered(4, 2)));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(trace.ids(), (std::vector<int>{6}));

    // In flight while removed: the late result goes nowhere.
    auto slow = std::make_shared<AsyncStage>(4);
    service->addAdjust(slow);
    ASSERT_TRUE(service->offerFrame(camera, numbered(4, 2)));
    ASSERT_TRUE(slow->received.wait());
    service->removeAdjust(slow);
    slow->release.open();
    ASSERT_TRUE(slow->delivered.wait());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outputs->count(), 1u);
    EXPECT_EQ(trace.ids().size(), 1u);
}

TEST_F(AdjustServiceTest, RemoveAllClearsOnlyTheCurrentChainAndAlwaysPosts) {
    std::atomic<int> posts{0};
    auto token = notify::NotificationCenter::defaultCenter().addObserver(NotificationDefines::cameraAllReset, nullptr,
                                                                         [&](const notify::Notification&) { ++posts; });
    service->removeAllAdjusts();
    EXPECT_EQ(posts, 1);

    auto kept = std::make_shared<SyncStage>(2);
    service->addAdjust(kept);
    service->switchScene("scene-2", camera);
    auto a = std::make_shared<SyncStage>(1), b = std::make_shared<SyncStage>(6);
    service->addAdjust(a), service->addAdjust(b);
    changes->take();
    service->removeAllAdjusts();
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(service->adjusts().empty());
    EXPECT_EQ(a->removed + b->removed, 2);
    EXPECT_FALSE(a->delegate());
    EXPECT_EQ(changes->take(), (std::vector<std::pair<bool, int>>{{false, 1}, {false, 6}}));
    service->switchScene("scene-1", camera);
    EXPECT_EQ(service->adjusts(), (std::vector<IAdjustRef>{kept}));
    notify::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AdjustServiceTest, CameraCommandsGoToTheCurrentPhoneOnly) {
    RegistryScope scope;
    auto command = std::make_shared<AdjustMetadata>();
    service->syncMetadataToDevice(command);  // a local camera without a device id
    EXPECT_EQ(scope.registry->count(), 0u);
    service->switchScene("scene-2", channel(2, "PHONE", "10.0.0.9"));
    service->syncMetadataToDevice(command);
    ASSERT_EQ(scope.registry->count(), 1u);
    EXPECT_EQ(scope.registry->sent[0].first, "10.0.0.9");
    EXPECT_EQ(scope.registry->sent[0].second, command);
}

TEST_F(AdjustServiceTest, InPlaceStagesNeverTouchTheTilesPicture) {
    auto factory = service->adjustFactory();
    factory->transparencyAdjust->adjustMetadata()->setAdjustLabel(0.5f);
    service->addAdjust(factory->transparencyAdjust);
    auto frame = numbered(16, 4);
    ASSERT_TRUE(service->offerFrame(camera, frame));
    ASSERT_TRUE(outputs->waitFor(1));
    EXPECT_EQ(pixelAt(frame, 15, 3) >> 24, 255u);
    EXPECT_EQ(pixelAt(outputs->frames[0].second, 15, 3) >> 24, 127u);
}

}  // namespace
}  // namespace velorin
