// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/ExtensionDeviceSource.h"

#include <sys/random.h>

#include <cstdio>

#include <chrono>
#include <thread>
#include <typeinfo>
#include <utility>

#include "camera-extension/HostTime.h"
#include "camera-extension/cameraStreamSink.h"
#include "camera-extension/cameraStreamSource.h"
#include "platform/cmio/Client.h"
#include "platform/cmio/Stream.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Feeds one camera stream from two producers: a timer tick that draws placeholder frames, and a
// request loop that forwards the sink's buffers. The flag sinkStarted chooses between them: a tick
// that finds it set returns without drawing, and the loop asks for the next buffer only while it
// is set. The count of started readers decides whether the timer exists and whether sink buffers
// are forwarded. An object is usable only after create, which makes the pool, the device and both
// streams that the other methods rely on.
constexpr auto kTimerInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
// Pause before asking the sink again after a request failed, so that a
// request that fails at once does not spin until the stop arrives.
constexpr auto kFailedRequestPause = std::chrono::milliseconds(5);

std::string newUUID() {
    // A random (version 4) UUID in its upper-case text form.
    uint8_t b[16] = {};
    // A short read is as fatal as an error, since the bytes it left at zero would weaken the
    // uniqueness of the identifier.
    if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) log::fatal("Failed to read random bytes");
    // The high half of this byte becomes 4 and the low half stays random: 0xAB turns into 0x4B.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits become 10, so the fourth group starts with 8, 9, A or B: 0x12 turns into
    // 0x92.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace

ExtensionDeviceSource::ExtensionDeviceSource() = default;
ExtensionDeviceSource::~ExtensionDeviceSource() = default;

std::shared_ptr<ExtensionDeviceSource> ExtensionDeviceSource::create(const std::string& localizedName) {
    // Built through make_shared first, because weak_from_this yields an empty pointer until a
    // shared_ptr owns the object; this is why the set-up is not in the constructor.
    auto self = std::make_shared<ExtensionDeviceSource>();
    self->_timerQueue = dispatch::Queue::createSerial("timerQueue");
    self->lastMessage = "Velorin";
    self->sinkStarted = false;
    self->painter = std::make_unique<PlaceholderPainter>(kPlaceholderFontSize, kTextOffset);

    // Drawn anew on each call, so the device identifier differs from one run to the next.
    const std::string deviceID = newUUID();
    self->device = cmio::Device::create(localizedName, deviceID, deviceID, self->weak_from_this());

    self->_videoDescription = media::FormatDescription::video(media::fourCC("BGRA"), kFrameWidth, kFrameHeight);
    if (!self->_videoDescription) log::fatal("Failed to create the video format description");

    media::PixelBufferPool::Attributes attributes;
    attributes.width = kFrameWidth;
    attributes.height = kFrameHeight;
    // Taken from the description, so that the pool's buffers and the format announced by the
    // streams cannot disagree.
    attributes.format = static_cast<media::PixelFormat>(self->_videoDescription->codecType());
    attributes.shareable = true;  // frames cross to the reading processes
    self->_bufferPool = media::PixelBufferPool::create(attributes);

    const cmio::StreamFormat format{self->_videoDescription, media::Time::make(1, 30), media::Time::make(1, 30), {}};
    self->_streamSource = cameraStreamSource::create("SampleCamera.Video", newUUID(), format, self->device);
    self->_streamSink = cameraStreamSink::create("SampleCamera.Video.Sink", newUUID(), format, self->device);

    // The source must be the first stream and the sink the second.
    std::string error;
    if (!self->device->addStream(self->_streamSource->stream, &error) ||
        !self->device->addStream(self->_streamSink->stream, &error))
        log::fatal("Failed to add stream: " + error);
    return self;
}

std::shared_ptr<ExtensionDeviceSource> ExtensionDeviceSource::of(const cmio::DeviceRef& device) {
    // A null device ends in the fatal branch below too, reported as "(none)".
    auto source = device ? device->source() : nullptr;
    auto ours = std::dynamic_pointer_cast<ExtensionDeviceSource>(source);
    if (!ours) {
        const cmio::DeviceSource* raw = source.get();
        log::fatal(std::string("Unexpected source type ") + (raw ? typeid(*raw).name() : "(none)"));
    }
    return ours;
}

cmio::PropertySet ExtensionDeviceSource::availableProperties() {
    return {cmio::property::deviceTransportType, cmio::property::deviceModel};
}

std::optional<cmio::DeviceProperties> ExtensionDeviceSource::deviceProperties(const cmio::PropertySet& requested) {
    cmio::DeviceProperties answer(requested);
    if (answer.isRequested(cmio::property::deviceTransportType))
        answer.set(cmio::property::deviceTransportType, cmio::kTransportTypeVirtual);
    if (answer.isRequested(cmio::property::deviceModel))
        answer.set(cmio::property::deviceModel, std::string("Velorin Camera Model"));
    return answer;
}

bool ExtensionDeviceSource::setDeviceProperties(const cmio::DeviceProperties&) { return true; }

// Each start counts one reader and replaces the timer, so there is one timer however many readers
// there are. Without a pool it returns before counting, which also keeps sink buffers from being
// forwarded.
void ExtensionDeviceSource::startStreaming() {
    if (!_bufferPool) return;
    ++_streamingCounter;
    // The object holds the timer, so a strong reference in the callback would form a cycle and
    // neither would be freed.
    std::weak_ptr<ExtensionDeviceSource> weak = weak_from_this();
    auto timer = dispatch::Timer::create(_timerQueue, kTimerInterval, [weak] {
        if (auto self = weak.lock()) self->renderPlaceholderFrame();
    });
    dispatch::TimerRef old;
    {
        std::lock_guard lock(_timerMutex);
        // The new timer is stored before the old one is cancelled, so isTimerRunning sees no gap
        // during a restart. The cancel itself runs outside the lock.
        old = std::exchange(_timer, timer);
    }
    if (old) old->cancel();
    timer->start();
}

bool ExtensionDeviceSource::isTimerRunning() const {
    std::lock_guard lock(_timerMutex);
    return _timer != nullptr;
}

// Only the last reader's stop cancels the timer: from a count of 3, two stops leave 1 and the
// third gives 0. A surplus stop at 0 stays at 0 instead of wrapping the unsigned counter.
void ExtensionDeviceSource::stopStreaming() {
    if (_streamingCounter >= 2) {
        --_streamingCounter;
        return;
    }
    _streamingCounter = 0;
    dispatch::TimerRef old;
    {
        std::lock_guard lock(_timerMutex);
        old = std::move(_timer);
    }
    if (old) old->cancel();
}

// The division drops the fraction: 12,999,999,999 ns gives "Velorin 12".
std::string ExtensionDeviceSource::placeholderText(int64_t hostNanoseconds) const {
    return lastMessage + " " + std::to_string(hostNanoseconds / 1'000'000'000);
}

media::PixelBufferRef ExtensionDeviceSource::drawPlaceholder(int64_t hostNanoseconds) {
    media::Status status = media::Status::success;
    // Without a pool the status stays at success, so null is returned with no log entry.
    auto buffer = _bufferPool ? _bufferPool->createPixelBuffer(kPoolAllocationThreshold, &status) : nullptr;
    if (status != media::Status::success) log::error("out of pixel buffers " + std::to_string(media::code(status)));
    if (!buffer) return nullptr;
    media::PixelBufferLock lock(buffer);
    painter->paint(*buffer, placeholderText(hostNanoseconds));  // undrawn when no context can be made
    return buffer;
}

void ExtensionDeviceSource::renderPlaceholderFrame() {
    std::lock_guard lock(_placeholderMutex);
    if (sinkStarted) return;
    auto buffer = drawPlaceholder(media::host::nowNanos());
    if (!buffer) return;
    // Read again after drawing, so the frame is stamped with the time of sending, which can be
    // later than the time in its text.
    const media::Time now = media::host::now();
    auto sample = media::SampleBuffer::createForImageBuffer(
        buffer, {media::Time::invalid(), now, media::Time::invalid()}, _videoDescription);
    if (!sample) {
        // Nothing sets the text back, so later placeholders read "err send" and the seconds.
        lastMessage = "err send";
        return;
    }
    _streamSource->stream->sendSampleBuffer(sample, cmio::discontinuity::none,
                                            hostNanoseconds(now).value_or(hostNowNanoseconds()));
}

void ExtensionDeviceSource::startStreamingSink(const cmio::Client& client) {
    {
        std::lock_guard lock(_placeholderMutex);
        // Must be set before the first request, because consumeSinkBuffer goes on asking only
        // while it is true. Taking the mutex waits for a tick that is already drawing.
        sinkStarted = true;
    }
    warnedAboutTime = false;
    requestSinkBuffer(client);
}

// Asks for one buffer only; consumeSinkBuffer keeps the loop going by calling this again. The
// callback's strong reference keeps the device alive while a request is pending.
void ExtensionDeviceSource::requestSinkBuffer(const cmio::Client& client) {
    auto self = shared_from_this();
    _streamSink->stream->consumeSampleBufferFromClient(
        client, [self, client](media::SampleBufferRef sample, uint64_t sequenceNumber, uint32_t, bool,
                               std::optional<std::string> error) {
            self->consumeSinkBuffer(client, std::move(sample), sequenceNumber, error);
        });
}

void ExtensionDeviceSource::consumeSinkBuffer(const cmio::Client& client, media::SampleBufferRef sample,
                                              uint64_t sequenceNumber, const std::optional<std::string>& error) {
    if (sample) {
        const cmio::ScheduledOutput output{sequenceNumber, hostNowNanoseconds()};
        if (_streamingCounter > 0) {
            // A time that cannot be a host time goes out with the time of forwarding.
            auto hostTime = hostNanoseconds(sample->presentationTimeStamp());
            // The exchange lets one caller log per sink start, as startStreamingSink resets the
            // flag.
            if (!hostTime && !warnedAboutTime.exchange(true))
                log::error("sink buffer without a usable presentation time: sent with the current host time");
            _streamSource->stream->sendSampleBuffer(sample, cmio::discontinuity::none,
                                                    hostTime.value_or(hostNowNanoseconds()));
        }
        // Reported even when no reader is counted and the buffer was not forwarded, so the feeding
        // client still learns that it was consumed.
        _streamSink->stream->notifyScheduledOutputChanged(output);
    } else if (error && sinkStarted) {
        std::this_thread::sleep_for(kFailedRequestPause);
    }
    if (sinkStarted) requestSinkBuffer(client);
}

}  // namespace velorin
