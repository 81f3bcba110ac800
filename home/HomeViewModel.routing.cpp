// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of the frame road: the road itself, made with the
// controller; the published pictures of the preview; and the camera box,
// which follows the preview.
#include "home/FrameStep.h"
#include "home/HomeViewModel.h"
#include "home/ShareScenesData.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

// ---- the road ------------------------------------------------------------------

void HomeViewModel::makeFrameRoad() {
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    FrameRoad::Options options;
    options.layer = layer_;
    options.main.checkScene = [weak](const ChannelRef& channel) {
        if (auto self = weak.lock(); self && channel) self->scenesModel_->checkScene(*channel);
    };
    options.main.cameraFrame = [weak](const ChannelRef& channel, const imaging::ImageRef& image) {
        if (auto self = weak.lock()) self->publishCameraFrame(channel, image);
    };
    // The floating window takes its background from the road's element
    // (ShareScenesData), not from the preview's.
    options.main.backgroundFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock()) self->backgroundsModel_->setBackgroundFrame(image);
    };
    options.main.brandFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock()) self->setBrandFrame(image);
    };
    options.main.videoFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock()) self->backgroundsModel_->offerVideoFrame(image);
    };
    // The leaving picture comes from the road's loop; one that arrives after
    // `leave` went off is dropped.
    options.main.leavingFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock(); self && self->leave()) self->setLeavingFrame(image);
    };
    options.main.frameSize = [weak](int width, int height) {
        ShareScenesData::shared().setFrameSize(width, height);
        if (auto self = weak.lock()) self->setFrameSize({double(width), double(height)});
    };
    road_ = FrameRoad::create(std::move(options));
    refreshBoxSnapshot();
    // The scenes made before the road are bound now; later changes follow.
    scenesModel_->refreshSceneBindings();
    // The road keeps the one `leave` the outputs follow.
    QObject::connect(this, &HomeViewModel::leaveChanged, this, [this] {
        road_->setLeave(leave());
        if (!leave() && leavingFrame()) setLeavingFrame(nullptr);
    });
    // The snapshot and the recorder take every composed frame, also while away.
    std::weak_ptr<SnapshotRecordController> control = snapshotRecord_;
    // The snapshot hears the ticks that composed nothing too: a pending one
    // then ends with nothing to save.
    snapshotStep_ = std::make_shared<FrameStep>(
        [control](const media::PixelBufferRef& frame) {
            if (auto target = control.lock()) target->snapshotFrame(frame);
        },
        FrameStep::Absent::taken);
    recorderStep_ = std::make_shared<FrameStep>([control](const media::PixelBufferRef& frame) {
        if (auto target = control.lock()) target->recordFrame(frame);
    });
    road_->addOutput(FrameRoad::Place::snapshot, snapshotStep_);
    road_->addOutput(FrameRoad::Place::recorder, recorderStep_);
}

// ---- camera ------------------------------------------------------------------------

void HomeViewModel::publishCameraFrame(const ChannelRef& channel, const imaging::ImageRef& image) {
    if (channelIdIs(channel, disConnectedChannelID())) return;
    // The source may have changed since the frame left the chain.
    if (!road_->isCurrentSource(channel)) return;
    setCameraFrame(image);
    sendingWatch_->pictureShown(channel);
    paceWatch_->pictureShown();
    if (auto window = ShareScenesData::shared().cameraOutputDelegate()) window->frameOutputWithFrame(image);
}

// The selected scene's link, and when a frame of it last came to the
// adjust chain; a change of the scenes makes the watch look again.
void HomeViewModel::makeSendingWatch() {
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    PhoneSendingWatch::Hooks hooks;
    hooks.currentChannel = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self && self->road_ ? self->road_->currentSource() : std::nullopt;
    };
    hooks.lastFrameAt = [weak](const std::string& channelId) -> std::optional<PhoneSendingWatch::Clock::time_point> {
        auto self = weak.lock();
        if (!self || !self->adjustService_) return std::nullopt;
        return self->adjustService_->lastFrameAt(channelId);
    };
    hooks.currentScene = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        const auto scene = self ? self->scenesModel_->currentScene() : nullptr;
        return scene ? std::optional<std::string>(scene->scenesId()) : std::nullopt;
    };
    sendingWatch_ = PhoneSendingWatch::create(std::move(hooks));
    QObject::connect(scenesModel_.get(), &ScenesModel::sceneChanged, sendingWatch_.get(),
                     [watch = sendingWatch_.get()] { watch->refresh(); });
}

void HomeViewModel::followCurrentSource(const std::optional<std::string>& channelId) {
    if (!road_) return;
    const auto clear = [](HomeViewModel& self) {
        // Neither the preview nor the floating window keeps the last source's picture.
        self.setCameraFrame(nullptr);
        if (auto window = ShareScenesData::shared().cameraOutputDelegate()) window->frameOutputWithFrame(nullptr);
    };
    // A source that sent a frame a moment ago sends its first picture soon.
    const auto sentAt = channelId && adjustService_ ? adjustService_->lastFrameAt(*channelId) : std::nullopt;
    const bool sending = sentAt && FrameArrivals::Clock::now() - *sentAt < std::chrono::seconds(1);
    switch (road_->setCurrentSource(channelId, sending)) {
        case FrameRoad::SourceChange::same: return;
        case FrameRoad::SourceChange::cleared: return clear(*this);
        case FrameRoad::SourceChange::held: break;
    }
    // Should the source's pictures not come after all, the picture goes.
    dispatch::Queue::main()->asyncAfter(kHeldPictureAtMost, [weak = weak_from_this(), id = *channelId, clear] {
        auto self = weak.lock();
        if (self && self->road_ && self->road_->releaseHeldPicture(id)) clear(*self);
    });
}

// The shown source's frames into the adjust chain and out of it, whether an
// effect runs, and the size of the source's newest picture.
void HomeViewModel::makePaceWatch() {
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    EffectPaceWatch::Hooks hooks;
    hooks.currentChannel = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        return self && self->road_ ? self->road_->currentSource() : std::nullopt;
    };
    hooks.framesIn = [weak](const std::string& channelId) -> uint64_t {
        auto self = weak.lock();
        return self && self->adjustService_ ? self->adjustService_->framesArrived(channelId) : 0;
    };
    hooks.framesOut = [weak]() -> uint64_t {
        auto self = weak.lock();
        return self && self->road_ ? self->road_->cameraFrames() : 0;
    };
    hooks.effects = [weak]() -> std::shared_ptr<const void> {
        auto self = weak.lock();
        auto chain = self && self->adjustService_ ? self->adjustService_->chain() : nullptr;
        return chain && !chain->adjusts.empty() ? chain : nullptr;
    };
    hooks.pictureSize = [weak]() -> std::pair<int, int> {
        auto self = weak.lock();
        const auto frame = self && self->adjustService_ ? self->adjustService_->newestFrame() : nullptr;
        return frame ? std::pair<int, int>{frame->width(), frame->height()} : std::pair<int, int>{0, 0};
    };
    paceWatch_ = EffectPaceWatch::create(std::move(hooks));
}

// ---- background and brand pictures ---------------------------------------------------

void HomeViewModel::publishBackgroundFrame(const media::PixelBufferRef& buffer) { road_->publishBackgroundFrame(buffer); }

void HomeViewModel::publishBrandFrame(const media::PixelBufferRef& buffer) { road_->publishBrandFrame(buffer); }

// ---- camera box ------------------------------------------------------------------

void HomeViewModel::setCameraBoxWidth(double width) {
    home::checkMainThread("cameraBoxWidth");
    box_.box.width = width;
    refreshBoxSnapshot();
    Q_EMIT cameraBoxWidthChanged();
}

void HomeViewModel::setCameraBoxHeight(double height) {
    home::checkMainThread("cameraBoxHeight");
    box_.box.height = height;
    refreshBoxSnapshot();
    Q_EMIT cameraBoxHeightChanged();
}

void HomeViewModel::setCameraOffset(Size offset) {
    home::checkMainThread("cameraOffset");
    box_.offset = offset;
    refreshBoxSnapshot();
    Q_EMIT cameraOffsetChanged();
}

void HomeViewModel::layoutCameraBox(bool full) {
    if (visioWidth() <= CameraBox::kCornerWidth || visioHeight() <= CameraBox::kCornerHeight) return;
    dispatch::postToMain(weak_from_this(), [full](HomeViewModel& self) {
        const Size visio = self.box_.visio;
        const CameraBox box = full ? CameraBox::full(visio) : CameraBox::corner(visio);
        self.setCameraOffset(box.offset);
        self.setCameraBoxWidth(box.box.width);
        self.setCameraBoxHeight(box.box.height);
    });
}

void HomeViewModel::resizePreview(double width, double height) {
    if (width == visioWidth() && height == visioHeight()) return;
    const CameraBox resized = box_.resized({width, height});
    setCameraOffset(resized.offset);
    setCameraBoxWidth(resized.box.width);
    setCameraBoxHeight(resized.box.height);
    box_.visio = resized.visio;
    refreshBoxSnapshot();
    layer_->layouter().setVisioSize(width, height);
    if (brandDataConfig()) applyBrand();
}

}  // namespace velorin
