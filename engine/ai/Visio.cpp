// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/Visio.h"

#include <libyuv/scale.h>

#include "core/VImageConvert.h"
#include "engine/adjust/IAdjust.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/Copy.h"

namespace velorin {

namespace {
constexpr int kVisioStageLimit = 4;
}

Visio::Visio() : sequenceTask_(Stage::initWithLimitCount(kVisioStageLimit)) {}

std::shared_ptr<VisioDelegate> Visio::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void Visio::setDelegate(std::weak_ptr<VisioDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void Visio::run() {
    sequenceTask_->setHandleDelegate(weak_from_this());
    sequenceTask_->setOutputDelegate(weak_from_this());
    sequenceTask_->run();
}

void Visio::stop() { sequenceTask_->stop(); }

InputCameraDataRef Visio::handleEvent(const InputCameraDataRef& item) {
    if (!item || !item->phaBuffer || !item->sourceBuffer) return nullptr;
    const auto& matte = item->phaBuffer;
    const auto& frame = item->sourceBuffer;
    if (matte->format() != media::PixelFormat::oneComponent8 || !matte->baseAddress() ||
        frame->format() != media::PixelFormat::BGRA || !frame->baseAddress())
        return nullptr;
    const int width = frame->width();
    const int height = frame->height();
    auto out = pool_.take(width, height);
    if (!out) return nullptr;

    media::PixelBufferLock matteLock(matte, media::PixelBuffer::readOnly);
    media::PixelBufferLock frameLock(frame, media::PixelBuffer::readOnly);
    const imaging::Buffer dst = imaging::Buffer::of(*out);

    // The matte at the frame's size, one byte a pixel: it only ever becomes
    // the alpha byte, so it is scaled as one plane rather than four.
    imaging::Buffer plane = imaging::Buffer::of(*matte);
    if (matte->width() != width || matte->height() != height) {
        if (scaledMatte_.width() != width || scaledMatte_.height() != height)
            scaledMatte_ = imaging::OwnedBuffer::allocate(width, height, 1);
        if (scaledMatte_.empty()) return nullptr;
        libyuv::ScalePlane(plane.data, static_cast<int>(plane.rowBytes), plane.width, plane.height,
                           scaledMatte_.data(), static_cast<int>(scaledMatte_.rowBytes()), width, height,
                           libyuv::kFilterBilinear);
        plane = scaledMatte_.view();
    }
    // The frame's colours and the matte's alpha, written in one pass.
    if (imaging::copyPixelsWithPlaneInChannel(imaging::Buffer::of(*frame), plane, dst, 3) != imaging::Error::none)
        return nullptr;

    auto result = std::make_shared<InputCameraData>();
    result->sourceBuffer = frame;
    result->segmentBuffer = std::move(out);
    return result;
}

media::PixelBufferRef Visio::compose(const InputCameraData& cut, float blur) {
    if (!(blur > 0.0f)) return cut.segmentBuffer;
    return merge_.blend(cut.segmentBuffer, blurred(cut.sourceBuffer, blur));
}

// The blurred frame in a buffer of the compositor's own pool (every frame
// needs one of the same size); the frame itself when it cannot be blurred.
media::PixelBufferRef Visio::blurred(const media::PixelBufferRef& frame, float blur) {
    if (!frame || frame->format() != media::PixelFormat::BGRA) return frame;
    auto out = blurPool_.take(frame->width(), frame->height());
    if (!out) return VImageConvert::boxBlur(frame, blur);
    media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
    const auto e = imaging::boxBlur(imaging::Buffer::of(*frame), imaging::Buffer::of(*out),
                                    VImageConvert::boxKernelSize(blur));
    return e == imaging::Error::none ? out : frame;
}

void Visio::outputEvent(const InputCameraDataRef& result) {
    if (!result || !result->segmentBuffer) return;
    auto output = compose(*result, blur());
    if (!output) return;
    auto runner = delegate();
    auto effect = runner ? runner->inferenceDelegate() : nullptr;
    if (!effect) return;
    auto channel = effect->inferenceChannel();
    auto target = effect->inferenceResultDelegate();
    if (!channel || !target) return;
    target->adjustResultWithSender(effect->inferenceSender(), channel, output);
}

}  // namespace velorin
