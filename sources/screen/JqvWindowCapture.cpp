// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/JqvWindowCapture.h"

#include <chrono>

#include "platform/log/Log.h"
#include "platform/screen/RedirectedWindows.h"
#include "platform/screen/ShareableContent.h"
#include "platform/screen/WindowGrabber.h"

namespace velorin {

JqvWindowCapture::JqvWindowCapture(std::string displayName) : displayName_(std::move(displayName)) {}

JqvWindowCapture::~JqvWindowCapture() { stopTimer(); }

bool JqvWindowCapture::ensureConnection() {
    if (connection_) return true;
    std::string error;
    connection_ = screen::XConnection::open(displayName_, &error);
    if (!connection_) log::error("Window capture unavailable: " + error);
    return connection_ != nullptr;
}

std::optional<std::vector<uint32_t>> JqvWindowCapture::getWindowIDs() {
    std::vector<screen::WindowInfo> windows;
    {
        std::lock_guard lock(captureMutex_);
        if (!ensureConnection()) return std::nullopt;
        windows = screen::listWindows(*connection_, {.onScreenOnly = true, .excludeDesktopElements = true});
    }
    if (windows.empty()) return std::nullopt;
    std::vector<uint32_t> ids;
    std::map<uint32_t, std::string> apps;
    for (const auto& w : windows) {
        ids.push_back(w.windowID);
        if (w.owningApplication) apps[w.windowID] = w.owningApplication->applicationName;
    }
    std::lock_guard lock(mutex_);
    apps_ = std::move(apps);
    appsFilled_ = true;
    return ids;
}

std::optional<std::string> JqvWindowCapture::getAppName(uint32_t windowID) const {
    std::lock_guard lock(mutex_);
    if (!appsFilled_) return std::nullopt;
    const auto it = apps_.find(windowID);
    if (it == apps_.end()) return std::nullopt;
    return it->second;
}

void JqvWindowCapture::startTimer() {
    stopTimer();
    std::lock_guard lock(mutex_);
    auto queue = taskQueue_ ? taskQueue_ : dispatch::Queue::global();
    auto guard = std::make_shared<TickGuard>();
    tickGuard_ = guard;
    timer_ = dispatch::Timer::create(queue, std::chrono::nanoseconds(40'000'000), [this, guard] {
        std::lock_guard tick(guard->mutex);
        if (guard->alive) captureWindowImageFrame(currentWindowID());
    });
    timer_->start();
}

void JqvWindowCapture::stopTimer() {
    dispatch::TimerRef timer;
    std::shared_ptr<TickGuard> guard;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(timer_);
        guard = std::move(tickGuard_);
    }
    if (timer) timer->cancel();
    if (guard) {
        std::lock_guard wait(guard->mutex);  // a tick already running finishes first
        guard->alive = false;
    }
}

void JqvWindowCapture::captureWindowImageFrame(uint32_t windowID) {
    media::PixelBufferRef image;
    screen::Rect bounds;
    {
        std::lock_guard lock(captureMutex_);
        if (!ensureConnection()) return;
        const auto window = screen::describeWindow(*connection_, windowID);
        if (!window || window->frame.isEmpty()) return;  // gone: nothing this tick
        bounds = window->frame;
        // Band by band straight into a pooled buffer of the window's size.
        const auto* read = grabberFor(windowID).grabInto([this, &image](int width, int height) -> media::PixelBuffer* {
            if (!pool_ || pool_->attributes().width != width || pool_->attributes().height != height) {
                pool_ = media::PixelBufferPool::create({.width = width,
                                                        .height = height,
                                                        .format = media::PixelFormat::BGRA,
                                                        .minimumBufferCount = 0,
                                                        .shareable = false});
                if (!pool_) return nullptr;
            }
            image = pool_->createPixelBuffer();
            return image.get();
        });
        if (!read) return;
        bounds.width = image->width();
        bounds.height = image->height();
    }
    image = appendMouseCursor(std::move(image), bounds);
    if (!image) return;
    std::shared_ptr<JqvWindowCaptureDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    if (delegate) delegate->outputImage(image, windowID);
}

screen::WindowGrabber& JqvWindowCapture::grabberFor(uint32_t windowID) {
    if (!grabber_)
        grabber_ = std::make_unique<screen::WindowGrabber>(connection_, windowID);
    else
        grabber_->setWindow(windowID);
    return *grabber_;
}

media::PixelBufferRef JqvWindowCapture::captureWindowThumbnail(uint32_t windowID, const ThumbnailTarget& target) {
    std::lock_guard lock(captureMutex_);
    if (!ensureConnection()) return nullptr;
    return thumbnailOf(windowID, target);
}

void JqvWindowCapture::beginThumbnails(const std::vector<uint32_t>& windowIDs, const ThumbnailTarget& target,
                                       const ThumbnailDelivery& deliver) {
    std::lock_guard lock(captureMutex_);
    held_.reset();
    waiting_.clear();
    if (!ensureConnection()) return;
    held_ = std::make_unique<screen::RedirectedWindows>(connection_);
    for (const uint32_t id : windowIDs) {
        // Held while it waits, so that its program draws into the pixmap the
        // grab reads.
        if (!held_->hold(id) || deliverWhole(id, target, deliver)) continue;
        deliver(id, nullptr);
        waiting_.push_back(id);
    }
}

bool JqvWindowCapture::continueThumbnails(const ThumbnailTarget& target, const ThumbnailDelivery& deliver) {
    std::lock_guard lock(captureMutex_);
    if (!held_ || waiting_.empty()) return false;
    if (held_->drawingReported())
        std::erase_if(waiting_, [&](uint32_t id) { return deliverWhole(id, target, deliver); });
    return !waiting_.empty();
}

void JqvWindowCapture::endThumbnails() {
    std::lock_guard lock(captureMutex_);
    held_.reset();
    waiting_.clear();
}

bool JqvWindowCapture::deliverWhole(uint32_t windowID, const ThumbnailTarget& target,
                                    const ThumbnailDelivery& deliver) {
    if (!held_->whole(windowID)) return false;
    if (auto thumbnail = thumbnailOf(windowID, target)) deliver(windowID, std::move(thumbnail));
    held_->release(windowID);
    return true;
}

media::PixelBufferRef JqvWindowCapture::thumbnailOf(uint32_t windowID, const ThumbnailTarget& target) {
    media::PixelBufferRef thumbnail;
    const bool read = grabberFor(windowID).grabBands(
        [&](int width, int height) {
            thumbnail = target(width, height);
            return thumbnail && scaled_.start(width, height, *thumbnail);
        },
        [&](const screen::ImageView& band, int firstRow) { return scaled_.feed(band, firstRow); });
    if (!read || !scaled_.finish()) return nullptr;
    return thumbnail;
}

media::PixelBufferRef JqvWindowCapture::appendMouseCursor(media::PixelBufferRef image,
                                                          const screen::Rect& sourceImageRect) {
    if (!image) return nullptr;
    std::lock_guard lock(captureMutex_);
    if (!ensureConnection() || !cursor_.update(*connection_)) return image;
    // The cursor image is placed so that its hotspot is on the pointer.
    if (sourceImageRect.contains(cursor_.rect())) cursor_.drawInto(*image, sourceImageRect.x, sourceImageRect.y);
    return image;
}

void JqvWindowCapture::setCurrentWindowID(uint32_t windowID) {
    std::lock_guard lock(mutex_);
    currentWindowID_ = windowID;
}

uint32_t JqvWindowCapture::currentWindowID() const {
    std::lock_guard lock(mutex_);
    return currentWindowID_;
}

void JqvWindowCapture::setDelegate(std::weak_ptr<JqvWindowCaptureDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void JqvWindowCapture::setTaskQueue(dispatch::QueueRef queue) {
    std::lock_guard lock(mutex_);
    taskQueue_ = std::move(queue);
}

}  // namespace velorin
