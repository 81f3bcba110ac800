// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of the frame road: the road itself, made with the
// controller; the published pictures of the preview; still-image backgrounds
// with their blur; and the camera box, which follows the preview.
#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/FrameStep.h"
#include "home/HomeViewModel.h"
#include "home/ShareScenesData.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Decoded still backgrounds larger than this on a side are refused.
constexpr int kMaxBackgroundSide = 16384;

// The output size of a still background, chosen by the picture's width.
Size backgroundOutputSize(int width) {
    if (width <= 1280) return {1280, 720};
    if (width <= 1920) return {1920, 1080};
    return {3840, 2160};
}

// A bundle picture's name is a plain file name inside the bundle's image
// folder: no separators and no parent steps.
bool plainImageName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

// A local picture may be any file; a bundle picture only a plain name. A
// refused name is logged here.
bool acceptedPictureName(const std::string& url, bool local) {
    if (local || plainImageName(url)) return true;
    log::error("background picture name \"" + url + "\" is no plain name; refused");
    return false;
}

}  // namespace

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
    options.main.backgroundFrame = [weak](const imaging::ImageRef& image) {
        auto self = weak.lock();
        if (!self) return;
        self->setBackgroundFrame(image);
        if (auto window = ShareScenesData::shared().backgroundOutputDelegate())
            window->backgroundFrameOutputWithFrame(image);
    };
    options.main.brandFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock()) self->setBrandFrame(image);
    };
    // A movie picture that arrives after its movie stopped shows nothing.
    options.main.videoFrame = [weak](const imaging::ImageRef& image) {
        if (auto self = weak.lock(); self && self->playVideo()) self->setVideoFrame(image);
    };
    road_ = FrameRoad::create(std::move(options));
    refreshBoxSnapshot();
    // The scenes made before the road are bound now; later changes follow.
    scenesModel_->refreshSceneBindings();
    // A stopped movie leaves no picture in the video layer.
    QObject::connect(this, &HomeViewModel::playVideoChanged, this, [this] {
        if (playVideo()) return;
        road_->withdrawVideoFrame();
        if (videoFrame()) setVideoFrame(nullptr);
    });
    // The road keeps the one `leave` the outputs follow.
    QObject::connect(this, &HomeViewModel::leaveChanged, this, [this] { road_->setLeave(leave()); });
    // The snapshot and the recorder take every composed frame, also while away.
    std::weak_ptr<SnapshotRecordController> control = snapshotRecord_;
    snapshotStep_ = std::make_shared<FrameStep>([control](const media::PixelBufferRef& frame) {
        if (auto target = control.lock()) target->snapshotFrame(frame);
    });
    recorderStep_ = std::make_shared<FrameStep>([control](const media::PixelBufferRef& frame) {
        if (auto target = control.lock()) target->recordFrame(frame);
    });
    road_->addOutput(FrameRoad::Place::snapshot, snapshotStep_);
    road_->addOutput(FrameRoad::Place::recorder, recorderStep_);
}

// ---- camera ------------------------------------------------------------------------

void HomeViewModel::publishCameraFrame(const ChannelRef& channel, const imaging::ImageRef& image) {
    const std::optional<std::string> channelId =
        !channel || channel->channelIdentifer.empty() ? std::nullopt : std::optional(channel->channelIdentifer);
    if (channelId == disConnectedChannelID()) return;
    setCameraFrame(image);
    if (auto window = ShareScenesData::shared().cameraOutputDelegate()) window->frameOutputWithFrame(image);
}

// ---- background and brand ------------------------------------------------------------

void HomeViewModel::publishBackgroundFrame(const media::PixelBufferRef& buffer) { road_->publishBackgroundFrame(buffer); }

void HomeViewModel::publishBrandFrame(const media::PixelBufferRef& buffer) { road_->publishBrandFrame(buffer); }

media::PixelBufferRef HomeViewModel::backgroundCVbuffer() const {
    std::lock_guard lock(backgroundLock_);
    return backgroundCVbuffer_;
}

imaging::ImageRef HomeViewModel::loadBackgroundImage(const BackgroundItem& item) const {
    if (!item.url) return nullptr;
    if (!acceptedPictureName(*item.url, item.local)) return nullptr;
    return decodeStillBackground(*item.url, item.local);
}

imaging::ImageRef HomeViewModel::decodeStillBackground(const std::string& url, bool local) {
    imaging::ImageRef image;
    if (local) {
        image = ImageHelper::loadCGImage(url);
    } else if (auto path = bundle::imageAssetPath(url)) {
        // Named as the views name their pictures: "bg_3" is images/bg_3.jpg.
        image = ImageHelper::loadCGImage(*path);
    }
    if (image && (image->width() > kMaxBackgroundSide || image->height() > kMaxBackgroundSide)) {
        log::error("background picture of " + std::to_string(image->width()) + "x" + std::to_string(image->height()) +
                   " is too large; refused");
        return nullptr;
    }
    return image;
}

HomeViewModel::StillBackground HomeViewModel::prepareStillBackground(const std::string& url, bool local,
                                                                     std::optional<int> blur) {
    StillBackground still;
    still.blur = blur;
    // A decoded picture is ours alone: its pixels become the buffer as they are.
    auto buffer = VImageConvert::imageToPixelBuffer(decodeStillBackground(url, local));
    if (!buffer) return still;
    const Size size = backgroundOutputSize(buffer->width());
    still.sharp = VImageConvert::scale(buffer, static_cast<int>(size.width), static_cast<int>(size.height));
    if (still.sharp && blur && *blur >= 1)
        still.blurred = VImageConvert::boxBlur(still.sharp, static_cast<float>(*blur) / 100.0f);
    return still;
}

void HomeViewModel::setImageBackground(const BackgroundItemRef& item) {
    // Every call is a new choice: a picture still being decoded for an
    // earlier one is dropped when it is ready.
    const uint64_t choice = ++*backgroundChoice_;
    if (!item) {
        stillIsBackground_ = false;
        // A picture still on its way to the preview must not bring it back.
        road_->withdrawBackgroundFrame();
        setBackgroundFrame(nullptr);
        road_->removeBackgroundElement();
        return;
    }
    if (!item->url) return;
    const std::string url = *item->url;
    const bool local = item->local;
    if (!acceptedPictureName(url, local)) return;
    // Decoding, converting, scaling and blurring a picture take tens of
    // milliseconds: a worker does them, and the main thread only swaps the
    // result in, if no later choice came meanwhile.
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    backgroundQueue_->async([weak, latest = backgroundChoice_, choice, url, local, blur = blurTipValue()] {
        if (latest->load() != choice) return;
        auto still = std::make_shared<StillBackground>(prepareStillBackground(url, local, blur));
        if (!still->sharp) return;
        dispatch::postToMain(weak, [latest, choice, still](HomeViewModel& self) {
            if (latest->load() == choice) self.showStillBackground(*still);
        });
    });
}

void HomeViewModel::showStillBackground(const StillBackground& still) {
    {
        std::lock_guard lock(backgroundLock_);
        backgroundCVbuffer_ = still.sharp;
    }
    stillIsBackground_ = true;
    const auto strength = blurTipValue();
    if (!strength) return;
    // The blur chip moved while the worker blurred: blurred again, on the worker.
    if (strength != still.blur) return applyBackgroundBlur(*strength);
    const auto& shown = still.blurred ? still.blurred : still.sharp;
    road_->updateBackgroundElement(shown);
    road_->publishBackgroundFrame(shown);
}

void HomeViewModel::dropPendingStillBackground() {
    ++*backgroundChoice_;
    stillIsBackground_ = false;
}

void HomeViewModel::applyBackgroundBlur(int strength) {
    auto sharp = backgroundCVbuffer();
    // A picture that another background or none replaced stays away.
    if (!sharp || !stillIsBackground_) return;
    // Every call is a new strength: a blur still running for an earlier one
    // is dropped when it is done.
    const uint64_t blur = ++*backgroundBlurChoice_;
    if (strength < 1) {
        road_->updateBackgroundElement(sharp);
        road_->publishBackgroundFrame(sharp);
        return;
    }
    // Blurring a picture of up to 4K takes tens of milliseconds: the
    // background worker does it, and the main thread only swaps the result
    // in while neither the picture nor the strength has changed since.
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    const uint64_t choice = backgroundChoice_->load();
    backgroundQueue_->async([weak, blurs = backgroundBlurChoice_, blur, choices = backgroundChoice_, choice, sharp,
                             strength] {
        if (blurs->load() != blur || choices->load() != choice) return;
        auto blurred = VImageConvert::boxBlur(sharp, static_cast<float>(strength) / 100.0f);
        if (!blurred) return;
        dispatch::postToMain(weak, [blurs, blur, choices, choice, sharp, blurred](HomeViewModel& self) {
            if (blurs->load() != blur || choices->load() != choice) return;
            if (self.backgroundCVbuffer() != sharp) return;
            self.road_->updateBackgroundElement(blurred);
            self.road_->publishBackgroundFrame(blurred);
        });
    });
}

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
