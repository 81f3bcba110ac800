// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/RecordServive.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/SettingManager.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"

namespace velorin {

// Passes frames to the recorder at a clock's pace: push() queues them, and each tick takes those
// not yet sent, scales them where needed and sends them on. mutex_ guards the queue, the running
// flag, the sizes and the failure handler, but is released before the recorder is called. fresh_
// and scalePool_ are used without it and belong to the tick alone.
std::shared_ptr<RecordServive> RecordServive::create() {
    std::shared_ptr<RecordServive> service(new RecordServive());
    service->clock_.setDelegate(service);
    service->recorder_.setFailureHandler([weak = std::weak_ptr<RecordServive>(service)](const Recorder::Failure& failure) {
        if (auto self = weak.lock()) self->recordingFailed(failure);
    });
    return service;
}

void RecordServive::setFailureHandler(Recorder::FailureHandler handler) {
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void RecordServive::recordingFailed(const Recorder::Failure& failure) {
    Recorder::FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        bufferCache_.clear();
        unsent_ = 0;
        // Copied so that it can be called after the unlock; a handler that asks for running(), for
        // instance, would otherwise meet a mutex this thread already holds.
        handler = failureHandler_;
    }
    clock_.stop();
    if (handler) handler(failure);
}

RecordServive::~RecordServive() { clock_.stop(); }

bool RecordServive::start(std::string* reason) {
    const auto& manager = SettingManager::shareSettingManager();
    return start(RecordSettings{manager.recordResolution(), manager.recordFormat(), manager.recordDir()}, reason);
}

bool RecordServive::start(const RecordSettings& settings, std::string* reason, bool fileLater) {
    log::console(settings.recordResolution);
    {
        std::lock_guard lock(mutex_);
        chosen_ = recordSizeForResolution(settings.recordResolution);
        // Forgets the last recording's size, so that the first frame of this one settles it anew.
        size_.reset();
    }
    if (!recorder_.startRecord(settings, reason, fileLater)) return false;
    {
        std::lock_guard lock(mutex_);
        // Must be set before the clock starts: a tick that finds the cache empty and running_
        // false stops the clock.
        running_ = true;
    }
    clock_.start(Recorder::kFrameRate);
    return true;
}

std::optional<Recorder::Failure> RecordServive::stop() {
    {
        // Frames no tick has taken yet are dropped here, not recorded.
        std::lock_guard lock(mutex_);
        running_ = false;
        bufferCache_.clear();
        unsent_ = 0;
    }
    clock_.stop();
    return recorder_.stopRecord();
}

void RecordServive::push(const media::PixelBufferRef& buffer) {
    std::lock_guard lock(mutex_);
    if (bufferCache_.size() >= kCacheLimit) bufferCache_.pop_front();
    bufferCache_.push_back(buffer);
    // unsent_ counts the newest entries still to be sent and never exceeds the cache size. When a
    // full cache is wholly unsent, the push drops the oldest frame and the count stays at the
    // limit.
    unsent_ = std::min(unsent_ + 1, bufferCache_.size());
}

void RecordServive::takeFresh() {
    fresh_.clear();
    std::lock_guard lock(mutex_);
    if (bufferCache_.empty()) {
        if (!running_) clock_.stop();
        return;
    }
    // With one frame kept from before and two pushed since, unsent_ is 2 and the last two are
    // taken. The newest then stays cached but counts as sent, so a tick without a push sends
    // nothing.
    fresh_.assign(bufferCache_.end() - std::ptrdiff_t(unsent_), bufferCache_.end());
    unsent_ = 0;
    while (bufferCache_.size() > 1) bufferCache_.pop_front();
}

void RecordServive::onTick() {
    takeFresh();
    if (fresh_.empty()) return;
    for (const auto& frame : fresh_) {
        if (!frame) continue;
        RecordSize size;
        {
            std::lock_guard lock(mutex_);
            // Settled once by the first frame that is not null. Later frames of another size are
            // scaled to it, so the recording's size holds until the next start.
            if (!size_) size_ = recordSizeForFrame(chosen_, frame->width(), frame->height());
            size = *size_;
        }
        const int width = size.width, height = size.height;
        if (frame->width() == width && frame->height() == height) {
            recorder_.sendBuffer(frame);
        } else if (auto resized = scaled(frame, width, height)) {
            // The scaled picture is a new buffer, so the capture time has to be carried over. If
            // scaling fails, the frame is skipped.
            resized->setCaptureTime(frame->captureTime());
            recorder_.sendBuffer(resized);
        }
    }
    fresh_.clear();
}

media::PixelBufferRef RecordServive::scaled(const media::PixelBufferRef& frame, int width, int height) {
    if (frame->format() != media::PixelFormat::BGRA) return nullptr;
    // The pool is kept from frame to frame and replaced only when the wanted size changes.
    if (!scalePool_ || scalePool_->attributes().width != width || scalePool_->attributes().height != height)
        scalePool_ = media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA});
    auto out = scalePool_ ? scalePool_->createPixelBuffer() : nullptr;
    if (!out) return nullptr;
    media::PixelBufferLock locked(frame, media::PixelBuffer::readOnly);
    const imaging::Buffer to = imaging::Buffer::of(*out);
    // The frame's shape in the recording's: the whole of it when they agree
    // to a pixel, else the largest part of that shape, centred.
    const double fit = std::min(double(width) / frame->width(), double(height) / frame->height());
    // A 1280x960 frame in a 1920x1080 recording has fit 1.125, giving 1440x1080 placed at x 240.
    const int w = std::min(width, int(std::lround(frame->width() * fit)));
    const int h = std::min(height, int(std::lround(frame->height() * fit)));
    const bool whole = std::abs(w - width) <= 1 && std::abs(h - height) <= 1;
    // The scaler writes only the inner region here, so the borders are zeroed first; a pooled
    // buffer may still hold an earlier picture.
    if (!whole)
        for (int y = 0; y < height; ++y) std::memset(to.row(y), 0, std::size_t(width) * 4);
    const imaging::Buffer into = whole ? to : to.region((width - w) / 2, (height - h) / 2, w, h, 4);
    return imaging::scale(imaging::Buffer::of(*frame), into) == imaging::Error::none ? out : nullptr;
}

bool RecordServive::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int RecordServive::width() const {
    std::lock_guard lock(mutex_);
    // Until the first frame has settled the size, this is the one chosen from the settings.
    return size_ ? size_->width : chosen_.width;
}

int RecordServive::height() const {
    std::lock_guard lock(mutex_);
    return size_ ? size_->height : chosen_.height;
}

std::size_t RecordServive::cacheCount() const {
    std::lock_guard lock(mutex_);
    return bufferCache_.size();
}

}  // namespace velorin
