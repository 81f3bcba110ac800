// SPDX-License-Identifier: GPL-3.0-or-later
// The road of pictures into the scene and the preview: the processed camera
// frame becomes the layer's camera element and the live preview, background
// pictures become the background element, and the camera box follows the
// preview.
#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/FrameImage.h"
#include "home/HomeViewModel.h"
#include "home/ShareScenesData.h"
#include "platform/bundle/Bundle.h"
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

}  // namespace

// ---- camera road -------------------------------------------------------------

void HomeViewModel::adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    updateCameraElement(buffer);
    auto image = imageFromPixelBuffer(buffer);
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, channel, image] {
        if (auto self = weak.lock()) self->publishCameraFrame(channel, image);
    });
}

void HomeViewModel::publishCameraFrame(const ChannelRef& channel, const imaging::ImageRef& image) {
    const std::optional<std::string> channelId =
        !channel || channel->channelIdentifer.empty() ? std::nullopt : std::optional(channel->channelIdentifer);
    if (channelId == disConnectedChannelID()) return;
    setCameraFrame(image);
    if (auto window = ShareScenesData::shared().cameraOutputDelegate()) window->frameOutputWithFrame(image);
}

void HomeViewModel::updateCameraElement(const media::PixelBufferRef& buffer) {
    const Rect target = cameraBoxSnapshot();
    std::lock_guard lock(layer_->mergeLock());
    if (auto roi = cameraElement_->roi(); roi && CameraBox::moved(*roi, target)) cameraElement_->setRoi(target);
    cameraElement_->setBuffer(buffer);
    layer_->putElement(cameraElement_);
}

// ---- background road -----------------------------------------------------------

void HomeViewModel::updateBackgroundElement(const media::PixelBufferRef& buffer) {
    std::lock_guard lock(layer_->mergeLock());
    backgroundElement_->setBuffer(buffer);
    layer_->putElement(backgroundElement_);
}

void HomeViewModel::publishBackgroundFrame(const media::PixelBufferRef& buffer) {
    auto image = imageFromPixelBuffer(buffer);
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, image] {
        auto self = weak.lock();
        if (!self) return;
        self->setBackgroundFrame(image);
        if (auto window = ShareScenesData::shared().backgroundOutputDelegate())
            window->backgroundFrameOutputWithFrame(image);
    });
}

void HomeViewModel::publishBrandFrame(const media::PixelBufferRef& buffer) {
    auto image = imageFromPixelBuffer(buffer);
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, image] {
        if (auto self = weak.lock()) self->setBrandFrame(image);
    });
}

media::PixelBufferRef HomeViewModel::backgroundCVbuffer() const {
    std::lock_guard lock(backgroundLock_);
    return backgroundCVbuffer_;
}

imaging::ImageRef HomeViewModel::loadBackgroundImage(const BackgroundItem& item) const {
    if (!item.url) return nullptr;
    imaging::ImageRef image;
    if (item.local) {
        image = ImageHelper::loadCGImage(*item.url);
    } else {
        if (!plainImageName(*item.url)) {
            log::error("background picture name \"" + *item.url + "\" is no plain name; refused");
            return nullptr;
        }
        if (auto path = bundle::pathForResource("images/" + *item.url, "")) image = ImageHelper::loadCGImage(*path);
    }
    if (image && (image->width() > kMaxBackgroundSide || image->height() > kMaxBackgroundSide)) {
        log::error("background picture of " + std::to_string(image->width()) + "x" + std::to_string(image->height()) +
                   " is too large; refused");
        return nullptr;
    }
    return image;
}

void HomeViewModel::setImageBackground(const BackgroundItemRef& item) {
    if (!item) {
        setBackgroundFrame(nullptr);
        std::lock_guard lock(layer_->mergeLock());
        layer_->removeElement(backgroundElement_->id());
        return;
    }
    auto image = loadBackgroundImage(*item);
    if (!image) return;
    auto pixels = VImageConvert::cgImageToBuffer(image);
    if (pixels.empty()) return;
    auto buffer = VImageConvert::bufferToPixelBuffer(pixels.view(), image->width(), image->height());
    if (!buffer) return;
    const Size size = backgroundOutputSize(image->width());
    auto scaled = VImageConvert::scale(buffer, static_cast<int>(size.width), static_cast<int>(size.height));
    if (!scaled) return;
    {
        std::lock_guard lock(backgroundLock_);
        backgroundCVbuffer_ = scaled;
    }
    // The blur is short and its result is needed before the caller goes on:
    // it runs right here rather than blocking the main thread on another queue.
    if (auto strength = blurTipValue()) applyBackgroundBlur(*strength);
}

void HomeViewModel::applyBackgroundBlur(int strength) {
    auto sharp = backgroundCVbuffer();
    if (!sharp) return;
    if (strength < 1) {
        updateBackgroundElement(sharp);
        publishBackgroundFrame(sharp);
        return;
    }
    auto blurred = VImageConvert::boxBlur(sharp, static_cast<float>(strength) / 100.0f);
    if (!blurred) return;
    updateBackgroundElement(blurred);
    publishBackgroundFrame(blurred);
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

void HomeViewModel::refreshBoxSnapshot() {
    std::lock_guard lock(boxSnapshotLock_);
    boxSnapshot_ = box_.rect();
}

Rect HomeViewModel::cameraBoxSnapshot() const {
    std::lock_guard lock(boxSnapshotLock_);
    return boxSnapshot_;
}

void HomeViewModel::layoutCameraBox(bool full) {
    if (visioWidth() <= CameraBox::kCornerWidth || visioHeight() <= CameraBox::kCornerHeight) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, full] {
        auto self = weak.lock();
        if (!self) return;
        const Size visio = self->box_.visio;
        const CameraBox box = full ? CameraBox::full(visio) : CameraBox::corner(visio);
        self->setCameraOffset(box.offset);
        self->setCameraBoxWidth(box.box.width);
        self->setCameraBoxHeight(box.box.height);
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

// ---- composed output -------------------------------------------------------------

void HomeViewModel::mergeOutputWithBuffer(const media::PixelBufferRef& buffer) {
    if (!buffer) return;
    runComposedStep(ComposedStep::output, buffer);
    if (composedOutput_) {
        composedOutput_->mergeOutputWithBuffer(buffer);  // the sink, then its snapshot and recorder hooks
        return;
    }
    runComposedStep(ComposedStep::snapshot, buffer);
    runComposedStep(ComposedStep::recorder, buffer);
}

void HomeViewModel::runComposedStep(ComposedStep step, const media::PixelBufferRef& buffer) {
    std::vector<std::shared_ptr<MergeDelegate>> outputs;
    {
        std::lock_guard lock(outputsLock_);
        std::erase_if(composedOutputs_, [](const auto& entry) { return entry.output.expired(); });
        for (const auto& entry : composedOutputs_)
            if (entry.step == step)
                if (auto strong = entry.output.lock()) outputs.push_back(std::move(strong));
    }
    for (const auto& output : outputs) output->mergeOutputWithBuffer(buffer);
    // The snapshot step saves a pending snapshot and then hands the frame to
    // the recorder, so the recorder step has only the registered outputs.
    if (step == ComposedStep::snapshot) snapshotRecord_->composedFrame(buffer);
}

void HomeViewModel::addComposedOutput(std::weak_ptr<MergeDelegate> output, ComposedStep step) {
    std::lock_guard lock(outputsLock_);
    composedOutputs_.push_back({step, std::move(output)});
}

}  // namespace velorin
