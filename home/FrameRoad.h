// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera road of the home controller, from the adjust chain to every
// composed-frame output, with no part of it waiting on the main thread:
//
// - the scene check of each frame that reaches the adjust service: answered
//   here from the scene bindings the main thread keeps up to date, and only
//   when the check would change something run there, synchronously;
// - the processed camera frame: the layer's camera element, and the newest
//   picture for the preview through a latest-frame slot; only frames of the
//   current source (the selected scene's) make the element, and when that
//   source changes the element leaves the composition until one comes, so
//   a scene without a source composes no camera picture of another; a
//   switch to another source that sends may keep the last picture instead
//   until the new source's first one is ready (no gap in the call);
// - background and brand pictures: the background element, and the newest
//   of each for the preview, through slots of their own; likewise the newest
//   movie picture for the preview's video layer; whatever the background
//   element holds, or its absence, is also the floating window's background
//   (ShareScenesData);
// - the size of the frame the layer's elements make, handed to the main
//   thread at each change (the previews take its shape);
// - each composed frame of the layer: the one ordered list of outputs
//   (plug-in, extension sink, snapshot, recorder) with the `leave` switch;
//   while away, the leaving picture the camera outputs get goes to the
//   preview too, through a slot of its own, and leaves it with `leave`.
//
// The controller is the main thread's side: it gives the full scene check and
// the publishers of the three pictures, all called on the main thread. The
// pictures it receives are images over the frames' own pooled buffers (no
// copy); a frame handed to the road is never written again by its producer.
//
// Threads: checkSceneWithChannel and adjustOutputWithChannel run on the
// adjust worker, background pictures on their sources' threads, composed
// frames on the layer clock's thread; the bindings, the camera box and the
// disconnected channel are written on the main thread and read under small
// locks. Element writes take the layer's mergeLock for the table operation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Channel.h"
#include "engine/adjust/AdjustOutputDelegate.h"
#include "engine/adjust/CheckSceneDelegate.h"
#include "engine/composition/Layer.h"
#include "engine/composition/MergeDelegate.h"
#include "engine/composition/Rect.h"
#include "engine/composition/SceneElement.h"
#include "home/ComposedOutputs.h"
#include "home/LatestFrame.h"
#include "home/SceneBindings.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class FrameRoad : public CheckSceneDelegate,
                  public AdjustOutputDelegate,
                  public MergeDelegate,
                  public std::enable_shared_from_this<FrameRoad> {
public:
    using Place = ComposedOutputs::Place;

    // The main thread's part of the road.
    struct MainThread {
        // The full scene check of one frame; the worker waits for it.
        std::function<void(const ChannelRef&)> checkScene;
        // The newest processed camera picture and its channel.
        std::function<void(const ChannelRef&, const imaging::ImageRef&)> cameraFrame;
        // The newest background and brand pictures (none clears).
        std::function<void(const imaging::ImageRef&)> backgroundFrame;
        std::function<void(const imaging::ImageRef&)> brandFrame;
        // The newest picture of a playing movie background.
        std::function<void(const imaging::ImageRef&)> videoFrame;
        // The leaving picture while the camera outputs show it.
        std::function<void(const imaging::ImageRef&)> leavingFrame;
        // The size of the frame the composition makes now, at each change.
        std::function<void(int width, int height)> frameSize;
    };

    struct Options {
        std::shared_ptr<Layer> layer;
        MainThread main;
        ComposedOutputs::Options outputs;
    };

    static std::shared_ptr<FrameRoad> create(Options options);
    ~FrameRoad() override;
    FrameRoad(const FrameRoad&) = delete;
    FrameRoad& operator=(const FrameRoad&) = delete;

    const std::shared_ptr<Layer>& layer() const { return options_.layer; }

    // ---- Scene check ---------------------------------------------------------
    // Every frame that reaches the adjust service, on its worker, before the chain.
    void checkSceneWithChannel(const ChannelRef& channel) override;
    // Main thread, whenever the scenes change (the add tile among them).
    void setSceneBindings(const std::vector<SceneBindings::Scene>& scenes, bool anySelected);
    // The channel of the phone link that went away last (any thread).
    std::optional<std::string> disconnectedChannel() const;
    void setDisconnectedChannel(std::optional<std::string> channelId);
    // A source whose scene was deleted while its link stays open: its frames
    // get no scene, until its device is chosen again (takeBackDevice) or
    // the link goes (forgetChannel). Any thread.
    void releaseChannel(const std::string& channelId, const std::string& deviceId);
    void takeBackDevice(const std::string& deviceId);
    void forgetChannel(const std::string& channelId);
    bool isReleased(const std::string& channelId) const;
    // Frames whose scene check is over, and those of them that waited for
    // the main thread.
    uint64_t sceneChecks() const { return sceneChecks_.load(); }
    uint64_t sceneHops() const { return sceneHops_.load(); }

    // ---- Camera --------------------------------------------------------------
    // One processed camera frame of the current channel, on the adjust worker.
    void adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;
    // Puts the frame into the camera element, whose region follows the box,
    // when it is of the current source; false when it is not.
    bool updateCameraElement(const ChannelRef& channel, const media::PixelBufferRef& buffer);
    // The channel id of the source whose frames make the camera element:
    // the selected scene's (none: no scene, or one without a source). Set
    // on the main thread; a change drops a picture still on its way to the
    // preview and takes the camera element out of the composition, unless
    // `holdPicture` asks to keep the last picture composed until the new
    // source's first frame replaces it or releaseHeldPicture() takes it out.
    enum class SourceChange { same, held, cleared };
    SourceChange setCurrentSource(std::optional<std::string> channelId, bool holdPicture = false);
    // Takes out the picture held for the source `channelId` while none of
    // its frames came; false when there is none (its frame replaced it, or
    // another source is current).
    bool releaseHeldPicture(const std::string& channelId);
    std::optional<std::string> currentSource() const;
    bool isCurrentSource(const ChannelRef& channel) const;
    // The camera box in preview coordinates, as the main thread last set it.
    void setCameraBox(const Rect& box);
    Rect cameraBox() const;
    const SceneElementRef& cameraElement() const { return cameraElement_; }
    // Processed camera frames so far, and the number (counting from 1) of the
    // frame the preview was last given; 0 before the first.
    uint64_t cameraFrames() const { return cameraFrames_.load(); }
    uint64_t publishedCameraFrame() const { return publishedCameraFrame_->load(); }

    // ---- Background and brand ------------------------------------------------
    // Any thread.
    void updateBackgroundElement(const media::PixelBufferRef& buffer);
    // Takes the background out of the composition (the element is kept).
    void removeBackgroundElement();
    const SceneElementRef& backgroundElement() const { return backgroundElement_; }
    // The newest picture for the previews; none clears them.
    void publishBackgroundFrame(const media::PixelBufferRef& buffer);
    void publishBrandFrame(const media::PixelBufferRef& buffer);
    // Drops a background picture still on its way to the preview.
    void withdrawBackgroundFrame();
    // The newest movie picture for the preview's video layer (any thread),
    // and the drop of one still on its way when the movie stops.
    void publishVideoFrame(const media::PixelBufferRef& buffer);
    void withdrawVideoFrame();

    // ---- Composed outputs ----------------------------------------------------
    // One composed frame, on the layer clock's thread.
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override;
    void addOutput(Place place, std::weak_ptr<MergeDelegate> output) { outputs_.add(place, std::move(output)); }
    ComposedOutputs& outputs() { return outputs_; }
    bool leave() const { return outputs_.leave(); }
    // Off also drops a leaving picture still on its way to the preview.
    void setLeave(bool on);

private:
    struct CameraPicture {
        ChannelRef channel;
        media::PixelBufferRef buffer;
        uint64_t number = 0;
    };

    explicit FrameRoad(Options options);

    Options options_;
    SceneBindings bindings_;
    mutable std::mutex stateMutex_;  // the three below
    std::optional<std::string> disconnectedChannel_;
    std::map<std::string, std::string> releasedChannels_;  // channel id to device id
    Rect cameraBox_;
    std::atomic<uint64_t> sceneChecks_{0};
    std::atomic<uint64_t> sceneHops_{0};
    std::atomic<uint64_t> cameraFrames_{0};
    // Shared with the preview's deliveries, which may run after the road is gone.
    std::shared_ptr<std::atomic<uint64_t>> publishedCameraFrame_ = std::make_shared<std::atomic<uint64_t>>(0);
    SceneElementRef cameraElement_;
    std::optional<std::string> currentSource_;  // under the layer's mergeLock
    // The source whose first frame replaces the picture the element holds
    // from the source before; under the layer's mergeLock.
    std::optional<std::string> heldFor_;
    SceneElementRef backgroundElement_;
    LatestFrame<CameraPicture> cameraPreview_;
    LatestFrame<media::PixelBufferRef> backgroundPreview_;
    LatestFrame<media::PixelBufferRef> brandPreview_;
    LatestFrame<media::PixelBufferRef> videoPreview_;
    // Shared with the leaving loop, which may outlive the road by a turn.
    std::shared_ptr<LatestFrame<media::PixelBufferRef>> leavingPreview_;
    ComposedOutputs outputs_;
};

}  // namespace velorin
