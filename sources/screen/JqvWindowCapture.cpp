// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/JqvWindowCapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/log/Log.h"
#include "platform/screen/RedirectedWindows.h"
#include "platform/screen/ShareableContent.h"
#include "platform/screen/WindowGrabber.h"

namespace velorin {

// Samples one window on a timer, draws the cursor into each picture and hands it to a delegate;
// lists windows and makes thumbnails over the same X connection too. A tick reads the window under
// captureMutex_, then delivers under the hand-over lock if its timer number is still the current
// one. Starting and stopping the timer change that number, which is how late ticks are silenced.
// mutex_ guards the small state, such as the current window and the delegate, and is not held
// during X requests or delegate calls. release() moves the closing of the connection to the
// capture's queue.
JqvWindowCapture::JqvWindowCapture(std::string displayName) : displayName_(std::move(displayName)) {}

JqvWindowCapture::~JqvWindowCapture() {
    stopTimer();
    // A tick that started before reads through this capture until it ends;
    // any later one finds its timer stopped and touches nothing here.
    std::lock_guard wait(ticks_->running);
}

namespace {

// The captures let go whose connections are not closed yet.
struct CaptureReleases {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;

    static CaptureReleases& shared() {
        static CaptureReleases* releases = new CaptureReleases;  // never freed: a close may end after static destruction
        return *releases;
    }
    void add(int n) {
        {
            std::lock_guard lock(mutex);
            pending += n;
        }
        done.notify_all();
    }
};

}  // namespace

void JqvWindowCapture::release(std::unique_ptr<JqvWindowCapture> capture) {
    if (!capture) return;
    capture->setDelegate({});
    capture->stopTimer();
    // Read while `capture` still owns the object: the next line moves it away.
    const dispatch::QueueRef queue = capture->queue();
    std::shared_ptr<JqvWindowCapture> owned = std::move(capture);
    // Counted before the task is queued, so that waitForReleases() cannot see zero while this
    // close is still to come.
    CaptureReleases::shared().add(1);
    try {
        queue->async([owned = std::move(owned)]() mutable {
            // The connection has to be gone before the count drops, or a waiter would be let
            // through while it is still closing.
            owned.reset();
            CaptureReleases::shared().add(-1);
        });
    } catch (const std::system_error& e) {
        // No thread for it: it goes here, with the task that held it.
        log::error(std::string("Window capture closed on the caller's thread: ") + e.what());
        CaptureReleases::shared().add(-1);
    }
}

bool JqvWindowCapture::waitForReleases(std::chrono::milliseconds timeout) {
    auto& releases = CaptureReleases::shared();
    std::unique_lock lock(releases.mutex);
    // The count is checked before any waiting, so with nothing pending this returns true at once;
    // the wake-ups that add(1) causes just check it again.
    return releases.done.wait_for(lock, timeout, [&] { return releases.pending == 0; });
}

// Callers hold captureMutex_. The connection is opened on first use, and after a failed attempt
// the next call tries again.
bool JqvWindowCapture::ensureConnection() {
    if (connection_) return true;
    std::string error;
    connection_ = screen::XConnection::open(displayName_, &error);
    if (!connection_) log::error("Window capture unavailable: " + error);
    return connection_ != nullptr;
}

// The server is asked under captureMutex_ and the names are swapped in under mutex_, one lock
// after the other, so getAppName() never waits for the listing. A window without an owning
// application is still in the result, but getAppName() gives nothing for it.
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
    uint64_t number = 0;
    {
        // Not under mutex_, which a tick takes while it hands over.
        std::lock_guard handOver(ticks_->handOver);
        // stopTimer() has already raised the number once, so from 0 the first start gives this
        // timer 2; the next stop makes it 3, and a tick that still carries 2 does nothing more.
        number = ++ticks_->timer;
    }
    std::lock_guard lock(mutex_);
    // The queue is chosen here, so a queue set later serves from the next start on.
    auto queue = taskQueue_ ? taskQueue_ : dispatch::Queue::global();
    // Between the composition's ticks: each tick takes a new picture, never
    // the same one twice.
    const auto grid = dispatch::FrameGrid::betweenTicks(std::chrono::nanoseconds(40'000'000));
    const auto now = dispatch::Clock::now();
    timer_ = dispatch::Timer::create(
        queue, grid.period,
        [this, ticks = ticks_, number, grid] {
            // Locked before the number is compared: the other way round, the destructor could run
            // to its end between the check and the lock.
            std::lock_guard tick(ticks->running);
            if (ticks->timer.load() != number) return;
            const uint32_t windowID = currentWindowID();
            bool gone = false;
            // Stamped with the grid's point nearest to the moment the window
            // was read: a tick that runs late reads what the window shows at
            // a later point. (The read itself is quick; a slow grab is slow
            // in what comes around it: the first one's setting up, copying.)
            dispatch::Clock::time_point read{};
            auto image = grabWindowImage(windowID, gone, &read);
            if (image)
                image->setCaptureTime(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(grid.nearest(read).time_since_epoch()).count());
            std::lock_guard handOver(ticks->handOver);
            // Compared again because the timer may have been stopped during the grab. stopTimer()
            // raises the number under this same lock, so either the delivery ends before the stop
            // returns or it does not happen. The lock variable hides the method's name, hence
            // `this->`.
            if (ticks->timer.load() == number) this->handOver(image, gone, windowID);
        },
        grid.after(now) - now);
    timer_->start();
}

void JqvWindowCapture::stopTimer() {
    dispatch::TimerRef timer;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but cancelled outside it, so mutex_ is not held during the
        // cancel.
        timer = std::move(timer_);
    }
    if (timer) timer->cancel();
    // A tick handing over its result finishes first; one still reading the
    // window finds the timer stopped when it is done.
    std::lock_guard handOver(ticks_->handOver);
    ++ticks_->timer;
}

// Goes round the timer number, so stopTimer() does not hold this picture back, and no capture time
// is set on it here.
void JqvWindowCapture::captureWindowImageFrame(uint32_t windowID) {
    bool gone = false;
    auto image = grabWindowImage(windowID, gone);
    handOver(image, gone, windowID);
}

media::PixelBufferRef JqvWindowCapture::grabWindowImage(uint32_t windowID, bool& gone, dispatch::Clock::time_point* readAt) {
    media::PixelBufferRef image;
    screen::Rect bounds;
    {
        std::lock_guard lock(captureMutex_);
        if (!ensureConnection()) return nullptr;
        const auto window = screen::describeWindow(*connection_, windowID);
        // A lost connection also leaves the window undescribed, but says nothing about the window,
        // so it does not count as its end.
        gone = !window && !connection_->isLost();
        if (!window || window->frame.isEmpty()) return nullptr;  // nothing this tick
        bounds = window->frame;
        // Band by band straight into a pooled buffer of the window's size.
        const auto* read = grabberFor(windowID).grabInto([this, &image, readAt](int width, int height) -> media::PixelBuffer* {
            // The pool is kept while the window keeps its size; a resize replaces it before the
            // next buffer is made.
            if (!pool_ || pool_->attributes().width != width || pool_->attributes().height != height) {
                pool_ = media::PixelBufferPool::create({.width = width,
                                                        .height = height,
                                                        .format = media::PixelFormat::BGRA,
                                                        .minimumBufferCount = 0,
                                                        .shareable = false});
                if (!pool_) return nullptr;
            }
            image = pool_->createPixelBuffer();
            // The window's pixels are read next.
            if (readAt) *readAt = dispatch::Clock::now();
            return image.get();
        });
        if (!read) return nullptr;
        // The window may have changed size since it was described, and the cursor must be checked
        // against the picture really read. If 800x600 was described but 640x480 read, a cursor at
        // x 700 within the window is left out instead of being drawn past the row's end.
        bounds.width = image->width();
        bounds.height = image->height();
    }
    // Called after the block has let go of captureMutex_: appendMouseCursor() locks it itself, and
    // this mutex is not re-entrant.
    return appendMouseCursor(std::move(image), bounds);
}

void JqvWindowCapture::handOver(const media::PixelBufferRef& image, bool gone, uint32_t windowID) {
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        // The current window may have changed during the grab; the end of the former one must not
        // mark the new one as gone. Its picture is still delivered, under its own number.
        if (windowID == currentWindowID_) {
            // True only on the change: the first tick with `gone` set finds gone_ false and
            // reports the end, the next finds it true and does not. The change is used up even
            // when no delegate is set.
            ended = gone && !gone_;
            gone_ = gone_ || gone;
        }
    }
    // The strong reference keeps the delegate alive through both calls, which run without mutex_
    // so that it may call back into the setters here.
    auto target = delegate();
    if (!target) return;
    if (image) target->outputImage(image, windowID);
    if (ended) target->windowEnded(windowID);
}

bool JqvWindowCapture::windowGone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

std::shared_ptr<JqvWindowCaptureDelegate> JqvWindowCapture::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

dispatch::QueueRef JqvWindowCapture::queue() const {
    std::lock_guard lock(mutex_);
    return taskQueue_ ? taskQueue_ : dispatch::Queue::global();
}

screen::WindowGrabber& JqvWindowCapture::grabberFor(uint32_t windowID) {
    if (!grabber_)
        grabber_ = std::make_unique<screen::WindowGrabber>(connection_, windowID);
    else
        grabber_->setWindow(windowID);
    return *grabber_;
}

// `target` runs with captureMutex_ held, so it must not call anything here that grabs, lists or
// makes thumbnails. The same goes for both callbacks of a thumbnail pass.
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
    // Without newly reported drawing the windows are not looked at again. Those that
    // deliverWhole() has dealt with drop out, and the rest keep their order.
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
    // A failed grab delivers nothing, yet the window is let go and counts as done, so it is not
    // tried again.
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
    // Setting the same number again keeps gone_, so the end of that window is not reported a
    // second time.
    if (windowID != currentWindowID_) gone_ = false;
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
