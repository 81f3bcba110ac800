// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/RecordServive.h"

#include <algorithm>

#include "core/SettingManager.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"

namespace velorin {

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

bool RecordServive::start(const RecordSettings& settings, std::string* reason) {
    log::console(settings.recordResolution);
    const RecordSize size = recordSizeForResolution(settings.recordResolution);
    {
        std::lock_guard lock(mutex_);
        width_ = size.width;
        height_ = size.height;
    }
    if (!recorder_.startRecord(settings, reason)) return false;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    clock_.start(Recorder::kFrameRate);
    return true;
}

std::optional<Recorder::Failure> RecordServive::stop() {
    {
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
    unsent_ = std::min(unsent_ + 1, bufferCache_.size());
}

void RecordServive::takeFresh() {
    fresh_.clear();
    std::lock_guard lock(mutex_);
    if (bufferCache_.empty()) {
        if (!running_) clock_.stop();
        return;
    }
    fresh_.assign(bufferCache_.end() - std::ptrdiff_t(unsent_), bufferCache_.end());
    unsent_ = 0;
    while (bufferCache_.size() > 1) bufferCache_.pop_front();
}

void RecordServive::onTick() {
    takeFresh();
    if (fresh_.empty()) return;
    int width = 0, height = 0;
    {
        std::lock_guard lock(mutex_);
        width = width_;
        height = height_;
    }
    for (const auto& frame : fresh_) {
        if (!frame) continue;
        if (frame->width() == width && frame->height() == height) {
            recorder_.sendBuffer(frame);
        } else if (auto resized = scaled(frame, width, height)) {
            resized->setCaptureTime(frame->captureTime());
            recorder_.sendBuffer(resized);
        }
    }
    fresh_.clear();
}

media::PixelBufferRef RecordServive::scaled(const media::PixelBufferRef& frame, int width, int height) {
    if (frame->format() != media::PixelFormat::BGRA) return nullptr;
    if (!scalePool_ || scalePool_->attributes().width != width || scalePool_->attributes().height != height)
        scalePool_ = media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA});
    auto out = scalePool_ ? scalePool_->createPixelBuffer() : nullptr;
    if (!out) return nullptr;
    media::PixelBufferLock locked(frame, media::PixelBuffer::readOnly);
    return imaging::scale(imaging::Buffer::of(*frame), imaging::Buffer::of(*out)) == imaging::Error::none ? out : nullptr;
}

bool RecordServive::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int RecordServive::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int RecordServive::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

std::size_t RecordServive::cacheCount() const {
    std::lock_guard lock(mutex_);
    return bufferCache_.size();
}

}  // namespace velorin
