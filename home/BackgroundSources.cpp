// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundSources.h"

#include <sstream>

#include "core/CVPixelUtil.h"
#include "core/NotificationDefines.h"
#include "core/VImageConvert.h"
#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"
#include "sources/screen/ScreenManager.h"

namespace velorin {

// Feeds live backgrounds (a captured window or display, a web page, a video file) to a delegate
// that is held weakly. Captures, web page and video each have their own mutex; outputMutex_ guards
// the video output and the copy pool, and is taken inside videoMutex_, never the other way round.
// Work arrives on several threads, so display captures carry a generation number and movies a
// number from video_, by which late work is recognised and dropped. Callbacks hold weak pointers
// from weak_from_this, which needs an owning shared_ptr; create supplies it.
std::shared_ptr<BackgroundSources> BackgroundSources::create(std::weak_ptr<BackgroundSourcesDelegate> delegate,
                                                             std::string displayName) {
    return std::shared_ptr<BackgroundSources>(new BackgroundSources(std::move(delegate), std::move(displayName)));
}

BackgroundSources::BackgroundSources(std::weak_ptr<BackgroundSourcesDelegate> delegate, std::string displayName)
    : delegate_(std::move(delegate)), displayName_(std::move(displayName)) {}

BackgroundSources::~BackgroundSources() {
    {
        std::lock_guard lock(captureMutex_);
        stopAllCaptures();
    }
    // The sources go with the controller, at the end: the window captures'
    // connections are closed before (the process may end next).
    JqvWindowCapture::waitForReleases(std::chrono::seconds(2));
    // Declared outside the block so that the player is destroyed after videoMutex_ is released,
    // when its observers are already gone.
    std::unique_ptr<avfoundation::Player> player;
    {
        std::lock_guard lock(videoMutex_);
        if (displayLink_) displayLink_->stop();
        if (endObserver_) notify::NotificationCenter::defaultCenter().removeObserver(endObserver_);
        if (failureObserver_) notify::NotificationCenter::defaultCenter().removeObserver(failureObserver_);
        player = std::move(videoPlayer_);
    }
}

// ---- window and display ----

void BackgroundSources::stopAllCaptures() {
    // Every caller holds captureMutex_. Raising the number makes a display start that is still
    // queued out of date: started under 4, it finds 5 and gives up.
    ++captureGeneration_;
    displayCapturing_ = false;
    // Stopped here; its X connection is closed on its own queue.
    if (wincapture_) JqvWindowCapture::release(std::move(wincapture_));
    if (displayCapture_) {
        // The delegate is detached before the stream stops, so pictures delivered during the stop
        // no longer come here.
        displayCapture_->setDelegate({});
        if (displayCapture_->isRunning && displayCapture_->stream) displayCapture_->stream->stopCapture();
        displayCapture_.reset();
    }
}

void BackgroundSources::startScreenCapture(uint32_t windowID) {
    std::lock_guard lock(captureMutex_);
    isCaptureScreen_ = true;
    // Whatever ran before stops, so two capturers never take turns.
    stopAllCaptures();
    // Read after stopAllCaptures has raised it, so it belongs to this start alone; the next start
    // or stop changes it again.
    const uint64_t generation = captureGeneration_.load();
    if (windowID != kWholeDisplayWindowID) {
        // The delegate and the window are set before the timer starts, so the first tick finds
        // both.
        wincapture_ = std::make_unique<JqvWindowCapture>(displayName_);
        wincapture_->setDelegate(weak_from_this());
        wincapture_->setCurrentWindowID(windowID);
        wincapture_->startTimer();
        return;
    }
    displayCapturing_ = true;
    std::weak_ptr<BackgroundSources> weakSelf = weak_from_this();
    // The content refresh runs on a global queue and without captureMutex_, so neither the caller
    // nor a stop has to wait for it. The price is that the capture may be unwanted by the time the
    // lock is taken, hence the number check.
    dispatch::Queue::global()->async([weakSelf, generation] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto capture = ScreenCapture::create(self->displayName_);
        capture->refreshAvailableContent();
        std::lock_guard lock(self->captureMutex_);
        if (self->captureGeneration_.load() != generation) return;  // stopped or replaced meanwhile
        ScreenManager::shared().setScreenCapture(capture);
        // Set before startCapture, so the first picture already has a receiver.
        capture->setDelegate(weakSelf);
        self->displayCapture_ = capture;
        capture->startCapture();
    });
}

void BackgroundSources::stopScreenCapture() {
    std::lock_guard lock(captureMutex_);
    isCaptureScreen_ = false;
    stopAllCaptures();
}

bool BackgroundSources::windowCaptureRunning() const {
    std::lock_guard lock(captureMutex_);
    return wincapture_ != nullptr;
}

bool BackgroundSources::displayCaptureRunning() const {
    std::lock_guard lock(captureMutex_);
    // Still false after startScreenCapture returns, until the queued job has stored its capture
    // and that capture runs.
    return displayCapture_ && displayCapture_->isRunning;
}

void BackgroundSources::outputImage(const media::PixelBufferRef& image, uint32_t windowID) {
    // Recorded even when the image is null or its conversion fails below.
    currentWindowID_ = windowID;
    if (!image) return;
    auto picture = VImageConvert::pixelBufferToBuffer(image);
    if (picture.failed) return;
    // The preview and the element get the same padded picture, brought to kBackgroundAspect
    // whatever the window's shape.
    auto padded = VImageConvert::padToAspect(picture.buffer.view(), kBackgroundAspect);
    if (!padded) return;
    // The padded picture is a separate buffer, so the capture time has to be carried over from the
    // source.
    padded->setCaptureTime(image->captureTime());
    if (auto d = delegate()) {
        d->updateBackgroundPreview(padded);
        d->updateBackgroundElement(padded);
    }
}

void BackgroundSources::windowEnded(uint32_t windowID) {
    std::ostringstream line;
    line << "The window background ended: window 0x" << std::hex << windowID << " no longer exists.";
    log::info(line.str());
    // Only reports the end; the capturer stays in wincapture_ until stopEndedWindowCapture or
    // another stop releases it.
    if (auto d = delegate()) d->windowBackgroundEnded();
}

bool BackgroundSources::stopEndedWindowCapture() {
    std::lock_guard lock(captureMutex_);
    // Asked again under the lock: if another window was chosen since the report, its capturer is
    // not gone and keeps running.
    if (!wincapture_ || !wincapture_->windowGone()) return false;
    isCaptureScreen_ = false;
    stopAllCaptures();
    return true;
}

void BackgroundSources::videoOutput(const media::SampleBufferRef& sampleBuffer, uint32_t windowID) {
    currentWindowID_ = windowID;
    // Taken when the picture arrives, not when the main thread handles it. A picture that arrived
    // under 7 is dropped if a restart has made it 8 by then.
    const uint64_t generation = captureGeneration_.load();
    if (!sampleBuffer) return;
    dispatch::postToMain(weak_from_this(), [sampleBuffer, generation](BackgroundSources& self) {
        self.handleDisplayPicture(sampleBuffer->imageBuffer(), generation);
    });
}

// On the main queue.
void BackgroundSources::handleDisplayPicture(const media::PixelBufferRef& pixelBuffer, uint64_t generation) {
    if (!pixelBuffer) return;  // an idle frame
    // A picture of a capture that was stopped or replaced is dropped.
    const auto current = [&] { return isCaptureScreen_ && displayCapturing_ && captureGeneration_ == generation; };
    if (!current()) return;
    auto d = delegate();
    if (!d) return;
    // The capture's own buffers are few: the preview and the element share
    // a copy from our pool, and the capture gets its buffer back at once.
    auto copy = copyPicture(pixelBuffer);
    if (!copy) return;
    d->updateBackgroundPreview(copy);
    // Tested a second time because the preview call runs delegate code, which may have stopped or
    // replaced the capture.
    if (current()) d->updateBackgroundElement(copy);
}

// ---- web page ----

void BackgroundSources::setWebBackground(const std::optional<std::string>& url) {
    if (!url) return;
    if (auto d = delegate()) d->layoutCameraBoxSmall();
    {
        // The address is stored before the flag and the notification, so whoever reacts to either
        // reads the new one from webUrl(). The lock ends first, since webUrl() takes it too.
        std::lock_guard lock(webMutex_);
        webUrl_ = *url;
    }
    setPlayWebbrowser(true);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeWebUrl, *url);
}

bool BackgroundSources::stopEndedWebPage(const std::string& url, const std::string& why) {
    {
        std::lock_guard lock(webMutex_);
        // A late report about page A, after page B was chosen, returns false and leaves B running.
        if (!playWebbrowser_ || webUrl_ != url) return false;
    }
    log::info("The web page background ended: " + why + ".");
    setPlayWebbrowser(false);
    return true;
}

void BackgroundSources::updateWebFrame(const media::PixelBufferRef& pixelBuffer) {
    // Frames that still arrive after the page was stopped are dropped here; the others go to the
    // element only, not to a preview.
    if (!pixelBuffer || !playWebbrowser_) return;
    if (auto d = delegate()) d->updateBackgroundElement(pixelBuffer);
}

std::string BackgroundSources::webUrl() const {
    std::lock_guard lock(webMutex_);
    return webUrl_;
}

void BackgroundSources::setPlayWebbrowser(bool value) {
    // Stored before the delegate is told, so a frame that its reaction triggers is judged by the
    // new value.
    playWebbrowser_ = value;
    if (auto d = delegate()) d->playWebbrowserChanged(value);
}

// ---- video file ----

void BackgroundSources::setPlayVideo(bool value) {
    playVideo_ = value;
    if (auto d = delegate()) d->playVideoChanged(value);
}

uint64_t BackgroundSources::playVideoBackground(const std::string& url) {
    auto item = avfoundation::PlayerItem::create(url);
    auto output = avfoundation::PlayerItemVideoOutput::create();
    item->addOutput(output);
    // Declared outside the lock's block so that the replaced player outlives the lock and is
    // destroyed on return.
    std::unique_ptr<avfoundation::Player> previous;
    uint64_t video = 0;
    {
        std::lock_guard lock(videoMutex_);
        auto& center = notify::NotificationCenter::defaultCenter();
        // The previous movie's link and observers go with it.
        if (displayLink_) displayLink_->stop();
        displayLink_.reset();
        if (endObserver_) center.removeObserver(endObserver_);
        endObserver_.reset();
        if (failureObserver_) center.removeObserver(failureObserver_);
        failureObserver_.reset();
        previous = std::move(videoPlayer_);
        {
            std::lock_guard outputLock(outputMutex_);
            videoOutput_ = output;
        }
        // Identifies this movie to the caller and in videoBackgroundFailed; stopFailedVideo
        // compares it with the current one.
        video = ++video_;
        std::weak_ptr<BackgroundSources> weakSelf = weak_from_this();
        // Held weakly, so the observers do not keep a replaced movie's item alive.
        std::weak_ptr<avfoundation::PlayerItem> weakItem = item;
        // Both run on the player's thread, as it posts; the failure is
        // watched before the player starts, since an item may fail at once.
        failureObserver_ = center.addObserver(
            avfoundation::PlayerItem::failedToPlayNotification, nullptr,
            [weakSelf, weakItem, video](const notify::Notification& n) {
                // The pointer form of any_cast gives null for another type instead of throwing.
                // The comparison below then ignores notifications posted by other items.
                const auto* posted = std::any_cast<std::shared_ptr<avfoundation::PlayerItem>>(&n.object);
                auto self = weakSelf.lock();
                if (!self || !posted || *posted != weakItem.lock()) return;
                const auto& failed = **posted;
                log::error("The movie background cannot be played: " + failed.url() + ": " + failed.error());
                if (auto d = self->delegate()) d->videoBackgroundFailed(video, failed.url(), failed.failure(), failed.error());
            });
        videoPlayer_ = avfoundation::Player::create(item);
        // Set before play(), because restartVideo does nothing while playVideo_ is false. The
        // delegate's playVideoChanged runs here with videoMutex_ held.
        setPlayVideo(true);
        if (!videoQueue_) videoQueue_ = dispatch::Queue::createSerial("com.quadrell.videoplay");
        output->setDelegate(weak_from_this(), videoQueue_);
        output->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
        videoPlayer_->play();
        // Loops the movie: each time this item reaches its end, restartVideo seeks to zero and
        // plays on.
        endObserver_ = center.addObserver(avfoundation::PlayerItem::didPlayToEndTimeNotification, nullptr,
                                          [weakSelf, weakItem](const notify::Notification& n) {
                                              const auto* posted =
                                                  std::any_cast<std::shared_ptr<avfoundation::PlayerItem>>(&n.object);
                                              auto self = weakSelf.lock();
                                              if (self && posted && *posted == weakItem.lock()) self->restartVideo();
                                          });
    }
    // Dropped outside the lock: its worker may be posting to our observer.
    return video;
}

bool BackgroundSources::stopFailedVideo(uint64_t video) {
    {
        std::lock_guard lock(videoMutex_);
        // If movie 3 fails after movie 4 was started, 3 differs from 4 and the new movie goes on.
        // A movie already stopped does not match either, since stopping raises video_.
        if (video != video_ || !playVideo_) return false;
    }
    // Called after the lock's block, because stopVideoBackground takes videoMutex_ itself.
    stopVideoBackground();
    return true;
}

void BackgroundSources::stopVideoBackground() {
    // Cleared before the lock is taken, so a restartVideo that holds or awaits the lock already
    // sees that playing has ended.
    setPlayVideo(false);
    std::lock_guard lock(videoMutex_);
    ++video_;
    // The player is emptied but kept; the next playVideoBackground or the destructor destroys it.
    if (videoPlayer_) videoPlayer_->replaceCurrentItemWithPlayerItem(nullptr);
    if (displayLink_) displayLink_->stop();
}

void BackgroundSources::restartVideo() {
    if (!playVideo_) return;
    std::lock_guard lock(videoMutex_);
    // Asked again under the lock, since a stop may have come between the first test and here.
    if (!videoPlayer_ || !playVideo_) return;
    videoPlayer_->pause();
    avfoundation::Player* player = videoPlayer_.get();
    std::weak_ptr<BackgroundSources> weakSelf = weak_from_this();
    // The raw pointer serves as an identity: it is used only once it equals the player still held,
    // under the lock. An unfinished seek does not resume playing.
    videoPlayer_->seekToTime(media::Time::zero(), [weakSelf, player](bool finished) {
        auto self = weakSelf.lock();
        if (!self || !finished) return;
        // The player may have been replaced meanwhile; only this one plays on.
        std::lock_guard lock(self->videoMutex_);
        if (self->videoPlayer_.get() == player && self->playVideo_) player->play();
    });
}

bool BackgroundSources::displayLinkRunning() const {
    std::lock_guard lock(videoMutex_);
    return displayLink_ && displayLink_->isRunning();
}

// On "com.quadrell.videoplay".
void BackgroundSources::outputMediaDataWillChange(const std::shared_ptr<avfoundation::PlayerItemVideoOutput>& output) {
    std::lock_guard lock(videoMutex_);
    {
        std::lock_guard outputLock(outputMutex_);
        if (output != videoOutput_) return;  // a movie that was replaced
    }
    // Never two links pulling at once.
    if (displayLink_) displayLink_->stop();
    std::weak_ptr<BackgroundSources> weakSelf = weak_from_this();
    // The link belongs to this object, so its callback holds a weak pointer; a strong one would
    // keep both alive for ever.
    displayLink_ = std::make_unique<media::DisplayLink>([weakSelf](media::Time, media::Time outputTime) {
        if (auto self = weakSelf.lock()) self->handleDisplayLinkCallback(outputTime);
    });
    displayLink_->start();
}

// On the display link's thread.
void BackgroundSources::handleDisplayLinkCallback(media::Time outputTime) {
    // A local reference keeps the output alive if the movie is replaced during this callback. Only
    // outputMutex_ is taken, not videoMutex_, under which the link is stopped.
    std::shared_ptr<avfoundation::PlayerItemVideoOutput> output;
    {
        std::lock_guard lock(outputMutex_);
        output = videoOutput_;
    }
    if (!output) return;
    const media::Time itemTime = output->itemTimeForHostTime(outputTime);
    // The link can tick faster than the movie has pictures: at 60 ticks a second and 30 pictures,
    // about every other call ends here.
    if (!output->hasNewPixelBufferForItemTime(itemTime)) return;
    auto pixelBuffer = output->copyPixelBufferForItemTime(itemTime);
    if (!pixelBuffer) return;
    // The decoded picture itself: nobody writes into the player's pictures,
    // and each is a buffer of its own until its last reader lets it go. A
    // copy would cost a pass over the picture and a buffer more for every
    // reader still holding one (a 4K movie's pictures are 33 MB each).
    if (auto d = delegate()) {
        d->updateBackgroundElement(pixelBuffer);
        d->updateVideoPreview(pixelBuffer);
    }
}

media::PixelBufferRef BackgroundSources::copyPicture(const media::PixelBufferRef& pixelBuffer) {
    std::shared_ptr<media::PixelBufferPool> pool;
    {
        std::lock_guard lock(outputMutex_);
        // Buffers of one pool share one size, so a change from 1920x1080 to 1280x720 makes a new
        // pool. The local reference keeps the old one alive for a copy under way, which runs
        // outside the lock.
        if (!copyPool_ || copyPool_->attributes().width != pixelBuffer->width() ||
            copyPool_->attributes().height != pixelBuffer->height()) {
            copyPool_ = media::PixelBufferPool::create({pixelBuffer->width(), pixelBuffer->height()});
        }
        pool = copyPool_;
    }
    return CVPixelUtil::RBGBuffereCopyWithPixelBuffer(pixelBuffer, pool.get());
}

// ---- all of them ----

void BackgroundSources::stopAllBackgrounds() {
    // Each stop runs whether or not its source is active, so the delegate hears
    // playVideoChanged(false) and playWebbrowserChanged(false) every time.
    stopVideoBackground();
    stopScreenCapture();
    setPlayWebbrowser(false);
}

}  // namespace velorin
