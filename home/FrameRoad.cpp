// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/FrameRoad.h"

#include "home/CameraBox.h"
#include "home/ShareScenesData.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

namespace {

// A picture for the views over the frame's own pixels.
imaging::ImageRef pictureOf(media::PixelBufferRef buffer) {
    return imaging::Image::over(std::move(buffer), imaging::AlphaMode::straight);
}

LatestFrame<media::PixelBufferRef>::Deliver publisher(std::function<void(const imaging::ImageRef&)> publish) {
    return [publish = std::move(publish)](media::PixelBufferRef buffer) {
        if (publish) publish(pictureOf(std::move(buffer)));
    };
}

// The outputs' options with the leaving picture going to the preview's slot.
ComposedOutputs::Options showingWhileAway(ComposedOutputs::Options options,
                                          std::shared_ptr<LatestFrame<media::PixelBufferRef>> preview) {
    options.shownWhileAway = [preview = std::move(preview)](const media::PixelBufferRef& picture) {
        preview->offer(picture);
    };
    return options;
}

}  // namespace

std::shared_ptr<FrameRoad> FrameRoad::create(Options options) {
    return std::shared_ptr<FrameRoad>(new FrameRoad(std::move(options)));
}

FrameRoad::FrameRoad(Options options)
    : options_(std::move(options)),
      cameraPreview_([publish = options_.main.cameraFrame, published = publishedCameraFrame_](CameraPicture picture) {
          published->store(picture.number);
          if (publish) publish(picture.channel, pictureOf(std::move(picture.buffer)));
      }),
      backgroundPreview_(publisher(options_.main.backgroundFrame)),
      brandPreview_(publisher(options_.main.brandFrame)),
      videoPreview_(publisher(options_.main.videoFrame)),
      leavingPreview_(std::make_shared<LatestFrame<media::PixelBufferRef>>(publisher(options_.main.leavingFrame))),
      outputs_(showingWhileAway(options_.outputs, leavingPreview_)) {
    // The element objects live as long as the road; each enters the layer's
    // table with its first picture.
    cameraElement_ = std::make_shared<SceneElement>();
    cameraElement_->setType(ElementType::camera);
    cameraElement_->setZDeep(1);
    cameraElement_->setRoi(Rect{});
    backgroundElement_ = std::make_shared<SceneElement>();
    backgroundElement_->setType(ElementType::background);
    backgroundElement_->setZDeep(0);
    // Until a picture is composed, the outputs get black at the size the
    // composition starts with.
    outputs_.setUsualSize(options_.layer->layouter().mergeWidth(), options_.layer->layouter().mergeHeight());
    if (auto publish = options_.main.frameSize) {
        options_.layer->setFrameSizeListener([publish = std::move(publish)](int width, int height) {
            dispatch::Queue::main()->async([publish, width, height] { publish(width, height); });
        });
    }
}

FrameRoad::~FrameRoad() {
    if (options_.main.frameSize) options_.layer->setFrameSizeListener(nullptr);
    ShareScenesData::shared().forgetBackground(backgroundElement_->buffer());
}

// ---- scene check -----------------------------------------------------------------

void FrameRoad::checkSceneWithChannel(const ChannelRef& channel) {
    if (!channel) return;
    struct Counted {
        std::atomic<uint64_t>& checks;
        ~Counted() { ++checks; }
    } counted{sceneChecks_};
    // Frames still in flight from a source that went away do not bring its
    // scene back, nor do the frames of a source whose scene was deleted.
    if (channelIdOf(*channel) == disconnectedChannel() || isReleased(channel->channelIdentifer)) return;
    // The full check binds a new source to a scene, rebinds a scene whose
    // device came back on a new link and selects a scene when none is. For
    // a frame whose device's scenes are all bound to this very channel while
    // a scene is selected, it finds matches, changes none of them and
    // selects nothing: that frame goes on at once. Everything else (the
    // first frame of a new channel, a rebinding, a device no scene holds, no
    // scene selected) waits for the check on the main thread, which owns the
    // scenes. The bindings are rewritten on the main thread in the same task
    // as every change of the scenes, so a frame read against the old ones is
    // one that came before that change.
    if (bindings_.unchanged(*channel)) return;
    ++sceneHops_;
    const auto check = options_.main.checkScene;
    if (!check) return;
    dispatch::Queue::main()->sync([&check, &channel] { check(channel); });
}

void FrameRoad::setSceneBindings(const std::vector<SceneBindings::Scene>& scenes, bool anySelected) {
    bindings_.update(scenes, anySelected);
}

std::optional<std::string> FrameRoad::disconnectedChannel() const {
    std::lock_guard lock(stateMutex_);
    return disconnectedChannel_;
}

void FrameRoad::setDisconnectedChannel(std::optional<std::string> channelId) {
    std::lock_guard lock(stateMutex_);
    disconnectedChannel_ = std::move(channelId);
}

void FrameRoad::releaseChannel(const std::string& channelId, const std::string& deviceId) {
    if (channelId.empty()) return;
    std::lock_guard lock(stateMutex_);
    releasedChannels_[channelId] = deviceId;
}

void FrameRoad::takeBackDevice(const std::string& deviceId) {
    std::lock_guard lock(stateMutex_);
    std::erase_if(releasedChannels_, [&](const auto& entry) { return entry.second == deviceId; });
}

void FrameRoad::forgetChannel(const std::string& channelId) {
    std::lock_guard lock(stateMutex_);
    releasedChannels_.erase(channelId);
}

bool FrameRoad::isReleased(const std::string& channelId) const {
    std::lock_guard lock(stateMutex_);
    return !releasedChannels_.empty() && releasedChannels_.contains(channelId);
}

// ---- camera ----------------------------------------------------------------------

void FrameRoad::adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    // A frame of a source that is no longer current (it was in the chain
    // when the scene changed) shows nowhere; the preview checks it again on
    // the main thread, where the current source changes.
    if (!updateCameraElement(channel, buffer)) return;
    // The chain is done with the buffer: the preview shares it with the element.
    cameraPreview_.offer({channel, buffer, ++cameraFrames_});
}

bool FrameRoad::updateCameraElement(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    const Rect target = cameraBox();
    std::lock_guard lock(options_.layer->mergeLock());
    if (!channelIdIs(channel, currentSource_)) return false;
    heldFor_.reset();
    if (auto roi = cameraElement_->roi(); roi && CameraBox::moved(*roi, target)) cameraElement_->setRoi(target);
    cameraElement_->setBuffer(buffer);
    options_.layer->putElement(cameraElement_);
    return true;
}

FrameRoad::SourceChange FrameRoad::setCurrentSource(std::optional<std::string> channelId, bool holdPicture) {
    std::lock_guard lock(options_.layer->mergeLock());
    if (channelId == currentSource_) return SourceChange::same;
    currentSource_ = std::move(channelId);
    // Checked and stored under the lock a frame takes to store itself: no
    // frame of the source before lands after this.
    cameraPreview_.withdraw();
    if (holdPicture && currentSource_ && cameraElement_->buffer()) {
        heldFor_ = currentSource_;
        return SourceChange::held;
    }
    heldFor_.reset();
    options_.layer->removeElement(cameraElement_->id());
    cameraElement_->setBuffer(nullptr);
    return SourceChange::cleared;
}

bool FrameRoad::releaseHeldPicture(const std::string& channelId) {
    std::lock_guard lock(options_.layer->mergeLock());
    if (heldFor_ != channelId) return false;
    heldFor_.reset();
    options_.layer->removeElement(cameraElement_->id());
    cameraElement_->setBuffer(nullptr);
    return true;
}

std::optional<std::string> FrameRoad::currentSource() const {
    std::lock_guard lock(options_.layer->mergeLock());
    return currentSource_;
}

bool FrameRoad::isCurrentSource(const ChannelRef& channel) const {
    std::lock_guard lock(options_.layer->mergeLock());
    return channelIdIs(channel, currentSource_);
}

void FrameRoad::setCameraBox(const Rect& box) {
    std::lock_guard lock(stateMutex_);
    cameraBox_ = box;
}

Rect FrameRoad::cameraBox() const {
    std::lock_guard lock(stateMutex_);
    return cameraBox_;
}

// ---- background and brand --------------------------------------------------------

// The floating window is told under the lock, so it keeps the order in
// which the composition saw the changes.
void FrameRoad::updateBackgroundElement(const media::PixelBufferRef& buffer) {
    std::lock_guard lock(options_.layer->mergeLock());
    backgroundElement_->setBuffer(buffer);
    options_.layer->putElement(backgroundElement_);
    ShareScenesData::shared().offerBackground(buffer);
}

void FrameRoad::removeBackgroundElement() {
    std::lock_guard lock(options_.layer->mergeLock());
    options_.layer->removeElement(backgroundElement_->id());
    ShareScenesData::shared().offerBackground(nullptr);
}

void FrameRoad::publishBackgroundFrame(const media::PixelBufferRef& buffer) { backgroundPreview_.offer(buffer); }

void FrameRoad::publishBrandFrame(const media::PixelBufferRef& buffer) { brandPreview_.offer(buffer); }

void FrameRoad::withdrawBackgroundFrame() { backgroundPreview_.withdraw(); }

void FrameRoad::publishVideoFrame(const media::PixelBufferRef& buffer) { videoPreview_.offer(buffer); }

void FrameRoad::withdrawVideoFrame() { videoPreview_.withdraw(); }

// ---- composed outputs -------------------------------------------------------------

void FrameRoad::mergeOutputWithBuffer(const media::PixelBufferRef& buffer) { outputs_.send(buffer); }

void FrameRoad::setLeave(bool on) {
    outputs_.setLeave(on);
    if (!on) leavingPreview_->withdraw();
}

}  // namespace velorin
