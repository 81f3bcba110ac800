// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/Visio.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <functional>
#include <new>
#include <vector>

#include "core/VImageConvert.h"
#include "engine/adjust/IAdjust.h"
#include "engine/composition/AlphaBlend.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/PlaneUpscale.h"

namespace velorin {

namespace {
constexpr int kVisioStageLimit = 4;
// About 90 rows a band (12 for 1080p), shared out among the worker threads.
constexpr int kVisioRowsPerBand = 90;

// Runs `rows(first, end)` over bands of at least `minimumRows` rows covering
// [0, height) on the worker threads and waits; false when any band fails.
bool inBands(int height, int minimumRows, const std::function<imaging::Error(int, int)>& rows) {
    const int bands = std::max(1, height / std::max(kVisioRowsPerBand, minimumRows));
    return dispatch::concurrentRows(height, bands,
                                    [&](int first, int end) { return rows(first, end) == imaging::Error::none; });
}

imaging::Buffer rowsOf(const imaging::Buffer& b, int first, int end, int bytesPerPixel) {
    return b.region(0, first, b.width, end - first, bytesPerPixel);
}
}  // namespace

Visio::Visio() : sequenceTask_(Stage::initWithLimitCount(kVisioStageLimit, dispatch::Queue::background())) {
    // The newest matte goes on; one still waiting when it comes is skipped.
    sequenceTask_->setReplaces(Stage::newestOnly);
}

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
    const float strength = blur();
    if (strength > 0.0f) {
        if (auto output = cutOutOverBlurred(*item, VImageConvert::boxKernelSize(strength))) {
            auto result = std::make_shared<InputCameraData>();
            result->channel = item->channel;
            result->sourceBuffer = item->sourceBuffer;
            result->blur = strength;
            result->outputBuffer = std::move(output);
            return result;
        }
    }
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
    const imaging::Buffer source = imaging::Buffer::of(*frame);
    imaging::Buffer plane = imaging::Buffer::of(*matte);
    // The matte only ever becomes the alpha byte, so it is enlarged as one
    // plane rather than four, straight into the alpha of each band's rows
    // where the kernel gives libyuv's bilinear bytes; other sizes are scaled
    // whole first.
    if (imaging::planeUpscaleApplies(plane.width, plane.height, width, height)) {
        const bool done = inBands(height, 1, [&](int first, int end) {
            return imaging::copyPixelsWithUpscaledPlaneInChannel(source, plane, dst, 3, first, end);
        });
        if (!done) return nullptr;
    } else {
        if (plane.width != width || plane.height != height) {
            if (scaledMatte_.width() != width || scaledMatte_.height() != height)
                scaledMatte_ = imaging::OwnedBuffer::allocate(width, height, 1);
            if (scaledMatte_.empty()) return nullptr;
            libyuv::ScalePlane(plane.data, static_cast<int>(plane.rowBytes), plane.width, plane.height,
                               scaledMatte_.data(), static_cast<int>(scaledMatte_.rowBytes()), width, height,
                               libyuv::kFilterBilinear);
            plane = scaledMatte_.view();
        }
        // The frame's colours and the matte's alpha, written in one pass.
        const bool done = inBands(height, 1, [&](int first, int end) {
            return imaging::copyPixelsWithPlaneInChannel(rowsOf(source, first, end, 4), rowsOf(plane, first, end, 1),
                                                         rowsOf(dst, first, end, 4), 3);
        });
        if (!done) return nullptr;
    }

    auto result = std::make_shared<InputCameraData>();
    result->channel = item->channel;
    result->sourceBuffer = frame;
    result->segmentBuffer = std::move(out);
    result->blur = strength;
    return result;
}

media::PixelBufferRef Visio::cutOutOverBlurred(const InputCameraData& item, int kernelSize) {
    const auto& matte = item.phaBuffer;
    const auto& frame = item.sourceBuffer;
    if (!matte || !frame || matte->format() != media::PixelFormat::oneComponent8 || !matte->baseAddress() ||
        frame->format() != media::PixelFormat::BGRA || !frame->baseAddress())
        return nullptr;
    const int width = frame->width();
    const int height = frame->height();
    if (!imaging::planeUpscaleApplies(matte->width(), matte->height(), width, height)) return nullptr;
    auto out = composedPool_.take(width, height);
    if (!out) return nullptr;
    media::PixelBufferLock matteLock(matte, media::PixelBuffer::readOnly);
    media::PixelBufferLock frameLock(frame, media::PixelBuffer::readOnly);
    const imaging::Buffer plane = imaging::Buffer::of(*matte), source = imaging::Buffer::of(*frame),
                          dst = imaging::Buffer::of(*out);
    const auto rowOf = [width](uint8_t* data) {
        return imaging::Buffer{data, width, 1, 4 * static_cast<std::size_t>(width)};
    };
    // Each band first sums the kernel's rows around its first row: bands of
    // at least twice the kernel keep that small.
    const bool done = inBands(height, 2 * kernelSize, [&](int first, int end) {
        imaging::PlaneUpscale upscale(plane, width, height);
        if (upscale.error() != imaging::Error::none) return upscale.error();
        thread_local std::vector<uint8_t> cut;
        try {
            cut.resize(4 * static_cast<std::size_t>(width));
        } catch (const std::bad_alloc&) {
            return imaging::Error::memoryAllocation;
        }
        return imaging::boxBlurRows(source, kernelSize, first, end, [&](int y, uint8_t* blurred) {
            upscale.insertRow(y, source.row(y), cut.data(), 3);
            alphaBlend(rowOf(cut.data()), rowOf(blurred), rowsOf(dst, y, y + 1, 4));
        });
    });
    return done ? out : nullptr;
}

media::PixelBufferRef Visio::compose(const InputCameraData& cut, float blur) {
    if (!(blur > 0.0f)) return cut.segmentBuffer;
    if (auto out = overBlurredFrame(cut, VImageConvert::boxKernelSize(blur))) return out;
    return merge_.blend(cut.segmentBuffer, blurred(cut.sourceBuffer, blur));
}

// ImageMerge::blend over the blurred frame when it has the cut-out's size
// (as every cut-out of handleEvent has), in bands of rows on the worker
// threads: each band blurs its rows and blends the cut-out over them while
// they are still in cache.
media::PixelBufferRef Visio::overBlurredFrame(const InputCameraData& cut, int kernelSize) {
    const auto& top = cut.segmentBuffer;
    const auto& frame = cut.sourceBuffer;
    if (!top || !frame || top->format() != media::PixelFormat::BGRA || frame->format() != media::PixelFormat::BGRA ||
        top->width() != frame->width() || top->height() != frame->height() || !top->baseAddress() ||
        !frame->baseAddress())
        return nullptr;
    auto blurredFrame = blurPool_.take(top->width(), top->height());
    auto out = composedPool_.take(top->width(), top->height());
    if (!blurredFrame || !out) return nullptr;
    media::PixelBufferLock topLock(top, media::PixelBuffer::readOnly);
    media::PixelBufferLock frameLock(frame, media::PixelBuffer::readOnly);
    const imaging::Buffer over = imaging::Buffer::of(*top), source = imaging::Buffer::of(*frame),
                          bottom = imaging::Buffer::of(*blurredFrame), dst = imaging::Buffer::of(*out);
    // Each band first sums the kernel's rows around its first row: bands of
    // at least twice the kernel keep that small.
    const bool done = inBands(dst.height, 2 * kernelSize, [&](int first, int end) {
        const auto e = imaging::boxBlurRows(source, bottom, kernelSize, first, end);
        if (e == imaging::Error::none)
            alphaBlend(rowsOf(over, first, end, 4), rowsOf(bottom, first, end, 4), rowsOf(dst, first, end, 4));
        return e;
    });
    return done ? out : nullptr;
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
    if (!result) return;
    media::PixelBufferRef output = result->outputBuffer;
    if (!output && result->segmentBuffer) output = compose(*result, result->blur);
    if (!output) return;
    auto runner = delegate();
    auto effect = runner ? runner->inferenceDelegate() : nullptr;
    if (!effect) return;
    auto target = effect->inferenceResultDelegate();
    if (!result->channel || !effect->inferenceActive() || !target) return;
    if (output != result->sourceBuffer && result->sourceBuffer)
        output->setCaptureTime(result->sourceBuffer->captureTime());
    target->adjustResultWithSender(effect->inferenceSender(), result->channel, output);
}

}  // namespace velorin
