// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-frame coordinator between the video hub and the home controller.
//
// Every frame a video observer relays is queued and taken by one worker. A
// frame waiting for the worker gives way to the next frame of its source,
// which takes its turn: the worker always takes a source's newest frame, and
// skips those it had no time for. At most 4 sources' frames wait; a fifth
// source's is dropped at the door. The worker keeps the normal priority (a
// frame without effects goes on from it; the stages that cost, AI and
// colour, work on background workers of their own). It tells the scene check
// the frame's channel, hands the unprocessed frame to every scene tile and,
// for the current scene's channel only, runs it through the running chain of
// stages in ascending sequence id: a pooled copy of it when a stage may
// change its buffer in place. The end product goes to the output delegate.
// Each scene keeps its own stage set and chain.
//
// A panel's change of the chain, or a stage's setting made ready off the
// frame road, can show without waiting for the source's next frame: the
// newest frame of the current source runs through the chain once more (not
// to the scene check and the tiles again), unless a frame is waiting already.
//
// Threads: callers change the chain's make-up (a stage added or removed,
// remove all, scene switch) from any thread, the GUI's mostly, without ever
// waiting for a frame. Such a call works out the new chain under the
// service's own lock, which no frame holds, publishes it as an immutable
// snapshot (chain()) and returns: every reader sees the new chain at once.
// What the change does to the stages themselves (their set-up and tear-down,
// their delegate, the reports to the changed delegate) is queued on the
// stage gate (StageGate.h): it runs before the call returns when the stages
// are free, else on the thread that holds them (the worker, right after the
// frame it was running), in the order the changes were made and before the
// next frame, which runs the new chain. A stage is never set up or torn down while a frame runs through it.
// The worker runs a frame with the chain as it stands at the frame's start
// (the applied chain, another snapshot); a stage that delivers later on a
// worker of its own finds its next stage in that snapshot, without a lock
// that a frame holds, and its results go nowhere once its removal has been
// asked for. Settings travel in the stages' metadata, whose fields are safe
// to write from any thread; adding a stage that runs already only looks at
// the snapshot. Nothing that runs while the stages are held may wait for
// the main thread: the scene check and the scene tiles run before the frame
// takes them, notifications are posted by the caller, and the output and
// changed delegates must not block on the main thread. Delegates are held
// weakly.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/OutputSampleBufferDelegate.h"
#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "core/SequenceTask.h"
#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustChangedDelegate.h"
#include "engine/adjust/AdjustFactory.h"
#include "engine/adjust/AdjustOutputDelegate.h"
#include "engine/adjust/AdjustResultDelegate.h"
#include "engine/adjust/CMSampleBufferWithChannel.h"
#include "engine/adjust/ChannelFrameRelay.h"
#include "engine/adjust/CheckSceneDelegate.h"
#include "engine/adjust/FrameArrivals.h"
#include "engine/adjust/FramePool.h"
#include "engine/adjust/FromRemoteEventDelegate.h"
#include "engine/adjust/IAdjust.h"
#include "engine/adjust/OriginalOutputDelegate.h"
#include "engine/adjust/StageGate.h"
#include "engine/adjust/WeakDelegate.h"

namespace velorin {

// The chain as it stands after a change: the running stages in ascending
// sequence id, the current scene's stage set and the current source's ids.
// Never changed once published.
struct AdjustChain {
    std::vector<IAdjustRef> adjusts;
    AdjustFactoryRef factory;
    std::optional<std::string> sceneId;
    std::optional<std::string> channelId;
    std::optional<std::string> deviceId;

    // Whether a running stage's metadata has this category and action.
    bool isRunning(AdjustCategory category, AdjustAction action) const;
    bool contains(const IAdjust& adjust) const;
    // Whether a stage may write into the buffer it is given: the chain then
    // runs on a copy of the frame.
    bool writesIntoItsInput() const;
    // The first stage after `sender` in sequence id, or none.
    IAdjustRef nextAfter(const IAdjust& sender) const;
};

class AdjustService final : public AdjustResultDelegate,
                            public OutputSampleBufferDelegate,
                            public RaiseEventFromRemoteEndpointDelegate,
                            public HandleDelegate<CMSampleBufferWithChannelRef>,
                            public OutputDelegate<CMSampleBufferWithChannelRef>,
                            public std::enable_shared_from_this<AdjustService> {
    struct Private {};

public:
    using FrameTask = SequenceTask<CMSampleBufferWithChannelRef>;
    static constexpr int32_t kWaitingFrames = 4;

    // The one instance of the process, made on first use and never freed; it
    // serves the shared video hub.
    static const std::shared_ptr<AdjustService>& shared();
    // A service of its own on `center`: it becomes the hub's event delegate
    // and starts its worker.
    static std::shared_ptr<AdjustService> create(VideoDataExchangeCenter& center);

    AdjustService(Private, VideoDataExchangeCenter& center);
    ~AdjustService() override;

    // Delegates.
    void setAdjustChangedDelegate(std::weak_ptr<AdjustChangedDelegate> delegate) { changed_.set(std::move(delegate)); }
    std::shared_ptr<AdjustChangedDelegate> adjustChangedDelegate() const { return changed_.get(); }
    void setAdjustOutputDelegate(std::weak_ptr<AdjustOutputDelegate> delegate) { output_.set(std::move(delegate)); }
    std::shared_ptr<AdjustOutputDelegate> adjustOutputDelegate() const { return output_.get(); }
    void setCheckSceneDelegate(std::weak_ptr<CheckSceneDelegate> delegate) { checkScene_.set(std::move(delegate)); }
    std::shared_ptr<CheckSceneDelegate> checkSceneDelegate() const { return checkScene_.get(); }
    void setFromRemoteEventDelegate(std::weak_ptr<FromRemoteEventDelegate> delegate) { remote_.set(std::move(delegate)); }
    std::shared_ptr<FromRemoteEventDelegate> fromRemoteEventDelegate() const { return remote_.get(); }
    // The scene tiles, by scene id; an expired or empty entry gets nothing.
    void setOriginalDelegate(const std::string& sceneId, std::weak_ptr<OriginalOutputDelegate> delegate);
    void removeOriginalDelegate(const std::string& sceneId);

    // Frames from a video observer, on the producer's thread: wrapped and queued.
    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) override;
    // The same for a bare pixel buffer; false when the frame was dropped.
    bool offerFrame(const ChannelRef& channel, const media::PixelBufferRef& buffer);
    // When a frame of the source `channelId` last came to the door, taken or
    // dropped; none before its first and after its link went (any thread).
    std::optional<FrameArrivals::Clock::time_point> lastFrameAt(const std::string& channelId) const {
        return arrivals_.lastAt(channelId);
    }
    // How many frames of that source came to the door so far, taken or dropped.
    uint64_t framesArrived(const std::string& channelId) const { return arrivals_.count(channelId); }
    // Link events: 2 connected (this service takes the channel's frames, and
    // only those, through the channel's observer), 5 disconnected (the
    // observer goes, the event is relayed), others relayed.
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) override;
    // A stage's result: on to the next stage by sequence id, or out.
    void adjustResultWithSender(const IAdjust& sender, const ChannelRef& channel,
                                const media::PixelBufferRef& buffer) override;
    CMSampleBufferWithChannelRef handleEvent(const CMSampleBufferWithChannelRef& item) override { return item; }
    void outputEvent(const CMSampleBufferWithChannelRef& item) override;
    // A stage of the running chain has made its new setting ready.
    void adjustSettingChanged(const IAdjust& sender) override;
    media::PixelBufferRef newestFrame() const override;
    // Runs the newest frame of the current source through the chain again
    // (see above); at most one such run waits at a time. Any thread.
    void rerunNewestFrame();
    // Frames run again so far (for tests and benchmarks).
    uint64_t reruns() const { return reruns_.load(); }

    // The chain. A stage whose sequence id is already present is not added.
    void addAdjust(const IAdjustRef& adjust);
    // Also when the stage is not in the chain: its setting goes back at once
    // (resetRemovedSetting), its tear-down and the report follow as above.
    void removeAdjust(const IAdjustRef& adjust);
    // Clears the current chain (other scenes keep theirs), then posts
    // "com.quadrell.velorin.cameraAllReset".
    void removeAllAdjusts();
    // Makes `sceneId` with `channel`'s source current; its own chain and
    // stage set come back, the first scene adopts what ran before any scene.
    void switchScene(const std::optional<std::string>& sceneId, const ChannelRef& channel);
    // The stage set of `sceneId`: the running one for the current scene, its
    // own for a scene that is not current (made for it when a scene has been
    // current before). Nothing while no scene was ever current.
    AdjustFactoryRef adjustFactoryOfScene(const std::string& sceneId);
    // Adds a stage of `sceneId`'s set to that scene's chain: the running chain
    // for the current scene, the kept one, used at its next switch, otherwise.
    void addAdjustToScene(const std::string& sceneId, const IAdjustRef& adjust);
    // Sends a camera command to the current scene's phone, if there is one.
    void syncMetadataToDevice(const AdjustMetadataRef& metadata);

    // Readers, any thread, without waiting for a frame: the newest snapshot
    // (one consistent picture across its fields), and single fields of it.
    // A change shows here as soon as its call returns.
    std::shared_ptr<const AdjustChain> chain() const;
    bool isRunning(AdjustCategory category, AdjustAction action) const { return chain()->isRunning(category, action); }
    std::vector<IAdjustRef> adjusts() const;
    AdjustFactoryRef adjustFactory() const;
    std::optional<std::string> sceneId() const;
    std::optional<std::string> currentChannelId() const;
    std::optional<std::string> currentDeviceId() const;
    const std::shared_ptr<FrameTask>& sequenceTask() const { return sequenceTask_; }
    // How often the main thread had to wait for the chain's stages (see
    // StageGate.h); the tests hold it at 0.
    uint64_t mainThreadStageWaits() const { return stageGate_.mainThreadWaits(); }

private:
    void processFrame(const ChannelRef& channel, const media::PixelBufferRef& buffer);
    void rerunFrame();
    struct Newest;
    // The newest frame when it is of the source `channelId`, else none.
    Newest newestOf(const std::optional<std::string>& channelId) const;
    // With the stages held: one run of `chain`'s stages.
    void runChain(const AdjustChain& chain, const ChannelRef& channel, const media::PixelBufferRef& buffer);
    void rebuildTiles();  // under originalLock_
    void sendToOriginalDelegates(const ChannelRef& channel, const media::PixelBufferRef& buffer);
    void reportChange(bool add, const IAdjustRef& adjust);

    // Under bookLock_: makes `chain` the one readers see and queues the
    // stage work that goes with it (which ends in setApplied(chain)).
    void publish(std::shared_ptr<const AdjustChain> chain, StageGate::Change stageWork);
    void addLocked(const IAdjustRef& adjust);
    AdjustFactoryRef selectSceneFactory(const std::string& sceneId);
    // With the stages held: the chain frames run from now on.
    void setApplied(std::shared_ptr<const AdjustChain> chain);
    std::shared_ptr<const AdjustChain> appliedChain() const;

    VideoDataExchangeCenter& center_;
    WeakDelegate<AdjustChangedDelegate> changed_;
    WeakDelegate<AdjustOutputDelegate> output_;
    WeakDelegate<CheckSceneDelegate> checkScene_;
    WeakDelegate<FromRemoteEventDelegate> remote_;

    using Tiles = std::vector<std::weak_ptr<OriginalOutputDelegate>>;
    mutable std::mutex originalLock_;
    std::map<std::string, std::weak_ptr<OriginalOutputDelegate>> originalDelegates_;
    std::shared_ptr<const Tiles> tiles_ = std::make_shared<Tiles>();  // the map's values, rebuilt on change

    std::shared_ptr<FrameTask> sequenceTask_;
    FrameArrivals arrivals_;
    // The delegates of the connected channels' observers, which hold them
    // weakly: one a channel, each passing on its own channel's frames.
    std::mutex relayLock_;
    std::map<std::string, std::shared_ptr<ChannelFrameRelay>> relays_;
    FramePool copyPool_;  // with the stages held

    // Orders the changes of the make-up; taken by their callers only, never
    // by a frame. Guards the pools and the writes of chain_.
    mutable std::mutex bookLock_;
    std::map<std::string, std::vector<IAdjustRef>> adjustPool_;
    std::map<std::string, AdjustFactoryRef> adjustFactoryPool_;
    // The snapshot readers see; its lock is held only to swap or copy it.
    mutable std::mutex chainLock_;
    std::shared_ptr<const AdjustChain> chain_;

    StageGate stageGate_;
    // The chain the stages have been set up for, which frames run: the
    // published one once the queued changes are through. Written with the
    // stages held; its lock is held only to swap or copy it.
    mutable std::mutex appliedLock_;
    std::shared_ptr<const AdjustChain> applied_;

    // The newest frame of the applied chain's source that reached the
    // chain, as it came (stages change only the chain's copy).
    struct Newest {
        ChannelRef channel;
        media::PixelBufferRef buffer;
    };
    mutable std::mutex newestLock_;
    Newest newest_;
    std::atomic<bool> haveNewest_{false};  // set once newest_ is
    std::atomic<bool> rerunWaiting_{false};
    std::atomic<uint64_t> reruns_{0};
};

}  // namespace velorin
