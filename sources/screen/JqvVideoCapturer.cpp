// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/JqvVideoCapturer.h"

#include "platform/log/Log.h"

namespace velorin {

// Streams the primary display through a session set up on a queue and passes the samples to a
// delegate. Creation only queues the setup; start() and stop() queue their work as well, so they
// return nothing and the outcome arrives through the delegate. Samples are delivered on a second
// queue unless the options supply one queue for both. The delegate is held weakly behind a mutex
// because it is read from these queues and can be replaced at any time.
std::shared_ptr<JqvVideoCapturer> JqvVideoCapturer::create(std::weak_ptr<JqvVideoCapturerDelegate> delegate,
                                                           std::string displayName, Options options) {
    auto capturer = std::shared_ptr<JqvVideoCapturer>(
        new JqvVideoCapturer(std::move(delegate), std::move(displayName), std::move(options)));
    // Queued after construction because setupSession() needs weak_from_this(). The default queue
    // is serial, so a start() called right after create() still runs after the setup.
    capturer->sessionQueue->async([capturer] { capturer->setupSession(); });
    return capturer;
}

JqvVideoCapturer::JqvVideoCapturer(std::weak_ptr<JqvVideoCapturerDelegate> delegate, std::string displayName,
                                   Options options)
    : sessionQueue(options.queue ? options.queue : dispatch::Queue::createSerial("com.quadrell.video.session.queue")),
      sampleBufferQueue(options.queue ? options.queue
                                      : dispatch::Queue::createSerial("com.quadrell.video.sample.buffer.queue")),
      delegate_(std::move(delegate)),
      displayName_(std::move(displayName)),
      frameSize_(std::move(options.frameSize)) {}

void JqvVideoCapturer::setupSession() {
    std::string error;
    auto connection = screen::XConnection::open(displayName_, &error);
    if (!connection) {
        log::error("Screen input unavailable: " + error);
        setupResult_ = false;
        return;
    }
    // Display 0: the primary display, whole, with the cursor.
    const auto displays = screen::listDisplays(*connection);
    ContentFilter filter;
    filter.display = displays.front();
    StreamConfiguration configuration;
    configuration.width = filter.display->width();
    configuration.height = filter.display->height();
    if (frameSize_) frameSize_(configuration.width, configuration.height);
    // One fifteenth of a second, about 67 ms between frames, which caps the stream at 15 frames
    // per second.
    configuration.minimumFrameInterval = media::Time::make(1, 15);
    auto session = ScreenStream::create(std::move(filter), configuration, displayName_);
    // The capturer owns the session, so a strong capture in the output handler would keep both
    // alive forever.
    std::weak_ptr<JqvVideoCapturer> weak = weak_from_this();
    setupResult_ = session->addStreamOutput(
        [weak](const media::SampleBufferRef& sample) {
            if (auto self = weak.lock()) self->captureOutput(sample);
        },
        sampleBufferQueue, &error);
    if (setupResult_) {
        // Stored only on success, so a true setupResult_ means session_ is set; start() relies on
        // this when it uses the session without a null check.
        session_ = std::move(session);
    } else {
        log::error("Screen input unavailable: " + error);
    }
}

void JqvVideoCapturer::start() {
    auto self = shared_from_this();
    sessionQueue->async([self] {
        auto delegate = self->delegate();
        if (!self->setupResult_) {
            // A failed setup is reported here as code 2, since the delegate was not told when it
            // happened; success is code 0.
            if (delegate) delegate->videoCapturerDidStart(*self, 2);
            return;
        }
        // An X session needs no capture permission: access is always granted.
        self->session_->startCapture();
        self->running_ = true;
        if (delegate) delegate->videoCapturerDidStart(*self, 0);
    });
}

void JqvVideoCapturer::stop() {
    auto self = shared_from_this();
    sessionQueue->async([self] {
        // The session is null after a failed setup, yet the delegate still gets its stop callback.
        if (self->session_) self->session_->stopCapture();
        self->running_ = false;
        if (auto delegate = self->delegate()) delegate->videoCapturerDidStop(*self, 0);
    });
}

void JqvVideoCapturer::captureOutput(const media::SampleBufferRef& sampleBuffer) {
    // Runs on the sample queue; a sample that arrives after the delegate is gone is dropped.
    if (auto delegate = this->delegate()) delegate->videoCapturerDidReceiveSampleBuffer(*this, sampleBuffer);
}

void JqvVideoCapturer::setDelegate(std::weak_ptr<JqvVideoCapturerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<JqvVideoCapturerDelegate> JqvVideoCapturer::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // The returned strong reference keeps the delegate alive for the length of the caller's use,
    // and callers make their callbacks after the mutex is released.
    return delegate_.lock();
}

}  // namespace velorin
