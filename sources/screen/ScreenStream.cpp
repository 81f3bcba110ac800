// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/ScreenStream.h"

#include <chrono>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/screen/DisplayGrabber.h"
#include "platform/screen/PixelRows.h"
#include "platform/screen/WindowGrabber.h"
#include "sources/screen/ExcludedWindows.h"

namespace velorin {

// Turns one display or one window into a timed series of sample buffers. addStreamOutput() opens
// the connection and the buffer pool and has to succeed before startCapture() does anything; from
// then on each timer tick takes a pooled buffer, fills it through grabInto(), draws the cursor and
// calls the output. mutex_ guards the callbacks and the running flag for short moments, while
// tickGate_ is held for a whole tick so that stopCapture() can wait for one. The grabbers, the
// scaler and the cursor are touched only from ticks, which is why they have no lock of their own.
std::shared_ptr<ScreenStream> ScreenStream::create(ContentFilter filter, StreamConfiguration configuration,
                                                   std::string displayName) {
    return std::shared_ptr<ScreenStream>(
        new ScreenStream(std::move(filter), configuration, std::move(displayName)));
}

ScreenStream::ScreenStream(ContentFilter filter, StreamConfiguration configuration, std::string displayName)
    : filter_(std::move(filter)), configuration_(configuration), displayName_(std::move(displayName)) {}

ScreenStream::~ScreenStream() {
    // The timer's handler holds only a weak reference, so a running timer does not keep the stream
    // alive and has to be cancelled here.
    if (timer_) timer_->cancel();
}

bool ScreenStream::addStreamOutput(Output output, dispatch::QueueRef queue, std::string* error) {
    if (!output || !queue || configuration_.width <= 0 || configuration_.height <= 0) {
        if (error) *error = "The stream has no output size.";
        return false;
    }
    // A connection that is already open is kept when this is called again; the pool is made anew.
    if (!connection_) connection_ = screen::XConnection::open(displayName_, error);
    if (!connection_) return false;
    pool_ = media::PixelBufferPool::create({.width = configuration_.width,
                                            .height = configuration_.height,
                                            .format = media::PixelFormat::BGRA,
                                            .minimumBufferCount = 0,
                                            .shareable = false});
    if (!pool_) {
        if (error) *error = "No pixel buffers of the stream's size.";
        return false;
    }
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
    queue_ = std::move(queue);
    return true;
}

void ScreenStream::setStopHandler(StopHandler handler) {
    std::lock_guard lock(mutex_);
    stopHandler_ = std::move(handler);
}

void ScreenStream::startCapture() {
    std::lock_guard lock(mutex_);
    // Does nothing while running or before an output was added, so a second call cannot leave two
    // timers behind.
    if (running_ || !queue_ || !output_) return;
    running_ = true;
    const auto& interval = configuration_.minimumFrameInterval;
    // The frame interval in nanoseconds: 1/25 gives 1 * 1'000'000'000 / 25 = 40'000'000, the same
    // 40 ms that an invalid interval falls back to.
    const auto period = std::chrono::nanoseconds(interval.isValid() ? interval.value * 1'000'000'000 / interval.timescale
                                                                    : 40'000'000);
    std::weak_ptr<ScreenStream> weak = weak_from_this();
    // Between the composition's ticks: each tick takes a new picture.
    grid_ = dispatch::FrameGrid::betweenTicks(period);
    // The last argument of the timer is the time left until the grid's next instant, so the first
    // tick falls on the grid and not at whatever moment the capture was started.
    const auto now = dispatch::Clock::now();
    timer_ = dispatch::Timer::create(
        queue_, period,
        [weak, gate = tickGate_] {
            // The gate is held until the tick has let go of the stream too, so a
            // stopped stream is never released (and its X resources freed) here.
            std::lock_guard tick(*gate);
            if (auto self = weak.lock()) self->tick();
        },
        grid_.after(now) - now);
    timer_->start();
}

void ScreenStream::stopCapture() {
    dispatch::TimerRef timer;
    dispatch::QueueRef queue;
    {
        // The timer is moved out under the lock, so a second call finds none and returns early.
        // mutex_ has to be free again before the wait below: a running tick holds the gate and
        // still needs mutex_ to finish, and the two would block each other.
        std::lock_guard lock(mutex_);
        running_ = false;
        timer = std::move(timer_);
        queue = queue_;
    }
    if (!timer) return;
    timer->cancel();
    // A tick already running finishes first: once this returns, the display
    // is not read any more and the owner may let the server go. From inside a
    // tick (a stop handler) there is nothing to wait for.
    if (queue && !queue->isCurrent()) {
        std::lock_guard wait(*tickGate_);
    }
}

void ScreenStream::failed(const std::string& error) {
    StopHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Only the first failure of a running stream gets past this line, and none does after
        // stopCapture(), so the handler is told at most once per start.
        if (!running_) return;
        running_ = false;
        // The handler is copied and called with mutex_ free, which lets it call stopCapture() or
        // setStopHandler(). The timer is cancelled but kept in timer_, so a later stopCapture()
        // from another thread still waits for this tick.
        handler = stopHandler_;
        if (timer_) timer_->cancel();
    }
    if (handler) handler(error);
}

// Fills `buffer` with one picture and sets `area` to the part of the screen it shows, which tick()
// needs to place the cursor. False means no frame this time; the stream goes on unless failed()
// was called. A window in the filter wins over a display.
bool ScreenStream::grabInto(media::PixelBuffer& buffer, screen::Rect& area) {
    std::optional<screen::ImageView> image;
    if (filter_.window) {
        if (!windowGrabber_) windowGrabber_ = std::make_unique<screen::WindowGrabber>(connection_, filter_.window->windowID);
        // Looked up on every tick, so `area` follows a window that moves or changes size. A window
        // that can't be described any more ends the stream, whereas a failed grab below only costs
        // this one frame.
        const auto info = screen::describeWindow(*connection_, filter_.window->windowID);
        if (!info) {
            failed("The window is no longer available.");
            return false;
        }
        area = info->frame;
        image = windowGrabber_->grab();
        if (!image) return false;  // unmapped for now
    } else if (filter_.display) {
        if (!displayGrabber_) displayGrabber_ = std::make_unique<screen::DisplayGrabber>(connection_);
        area = filter_.display->frame;
        if (filter_.excludingApplications.empty()) {
            // Nothing to paint over: band by band straight into the buffer,
            // scaled on the way when it has another size.
            if (readDisplayInto(buffer, area)) return true;
            failed("The display is no longer available.");
            return false;
        }
        image = displayGrabber_->grab(area);
        if (!image) {
            failed("The display is no longer available.");
            return false;
        }
        // The painter may use `buffer` itself as its canvas; an empty result then means the frame
        // is complete and must not be copied again.
        image = withoutExcludedWindows(*image, area, buffer);
        if (!image) return true;  // already in the buffer
    } else {
        return false;
    }
    if (image->width == buffer.width() && image->height == buffer.height()) {
        return screen::copyToBuffer(*image, buffer);
    }
    // Another output size: scaled as the display's bands are (a reduction
    // averages what each pixel covers), then opaque.
    return scaled_.start(image->width, image->height, buffer) && scaled_.feed(*image, 0) && scaled_.finish();
}

bool ScreenStream::readDisplayInto(media::PixelBuffer& buffer, const screen::Rect& area) {
    // With equal sizes the pixels need no scaler. Otherwise the scaler is told the full source
    // size first, then gets each band with the number of its first row, and finish() is called
    // only when all bands were read.
    if (area.width == buffer.width() && area.height == buffer.height()) return displayGrabber_->grabInto(area, buffer);
    if (!scaled_.start(area.width, area.height, buffer)) return false;
    const bool read = displayGrabber_->grabBands(
        area, [this](const screen::ImageView& band, int firstRow) { return scaled_.feed(band, firstRow); });
    return read && scaled_.finish();
}

std::optional<screen::ImageView> ScreenStream::withoutExcludedWindows(const screen::ImageView& image,
                                                                      const screen::Rect& area,
                                                                      media::PixelBuffer& buffer) {
    if (!excluded_) excluded_ = std::make_unique<ExcludedWindows>(connection_, filter_.excludingApplications);
    // With no excluded window inside `area` the grabbed image is handed back untouched, which
    // saves the extra copy.
    if (!excluded_->findIn(area)) return image;
    // The grabbed pixels are the grabber's: paint over a copy at the screen's size.
    if (image.width == buffer.width() && image.height == buffer.height()) {
        if (!screen::copyToBuffer(image, buffer)) return image;
        excluded_->paint(buffer.baseAddress(), buffer.bytesPerRow(), area);
        return std::nullopt;
    }
    // Four bytes a pixel with no padding, so a width of 1920 gives 7680 bytes a row. The source
    // rows may be longer (bytesPerRow), hence the copy row by row.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    unexcluded_.resize(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(unexcluded_.data() + rowBytes * y, image.data + image.bytesPerRow * y, rowBytes);
    excluded_->paint(unexcluded_.data(), rowBytes, area);
    // The view points into unexcluded_, so it holds only until the next resize; grabInto() uses it
    // up within the same tick.
    return screen::ImageView{unexcluded_.data(), rowBytes, image.width, image.height};
}

void ScreenStream::tick() {
    Output output;
    dispatch::Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        // A copy, so the output can be called later without mutex_ held and may itself call
        // stopCapture().
        output = output_;
        // The grid's instant and not the present moment: a tick that runs a little late still
        // stamps its frame with the time it was due.
        due = grid_.atOrBefore(dispatch::Clock::now());
    }
    media::Status status = media::Status::success;
    // queueDepth is the limit on frames still held by receivers. With the default of 5, a sixth is
    // not made until one comes back.
    auto buffer = pool_->createPixelBuffer(configuration_.queueDepth, &status);
    if (!buffer) return;  // every buffer is still out: skip this tick
    buffer->setCaptureTime(std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
    screen::Rect area;
    if (!grabInto(*buffer, area)) return;
    if (configuration_.showsCursor && cursor_.update(*connection_)) {
        // drawInto() gets only the area's origin and no scale, so the cursor is drawn only where
        // one buffer pixel stands for one screen pixel.
        if (buffer->width() == area.width && buffer->height() == area.height) {
            cursor_.drawInto(*buffer, area.x, area.y);
        }
    }
    media::SampleTimingInfo timing;
    timing.duration = configuration_.minimumFrameInterval;
    timing.presentationTimeStamp = media::host::now();
    auto sample = media::SampleBuffer::createForImageBuffer(std::move(buffer), timing);
    {
        // The grab can take a while, and a stop during it has cleared running_; the finished frame
        // is then dropped. A stop that comes after this check, from another thread, waits at the
        // gate until the output has returned.
        std::lock_guard lock(mutex_);
        if (!running_) return;
    }
    output(sample);
}

}  // namespace velorin
