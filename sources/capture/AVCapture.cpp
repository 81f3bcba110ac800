// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/capture/AVCapture.h"

#include <cmath>
#include <cstdlib>

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {
namespace {

// A label as a number: integers, floats and numeric text; nothing otherwise.
std::optional<double> numberOf(const std::any& label) {
    // any_cast matches the exact stored type and converts nothing, so each accepted type has its
    // own test; a bool or an unsigned label ends as nothing.
    if (auto* v = std::any_cast<int>(&label)) return *v;
    if (auto* v = std::any_cast<int64_t>(&label)) return double(*v);
    if (auto* v = std::any_cast<double>(&label)) return *v;
    if (auto* v = std::any_cast<float>(&label)) return *v;
    if (auto* v = std::any_cast<std::string>(&label)) {
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        // The whole text must be a finite number: "50" gives 50, while "50%", "", "inf" and "nan"
        // give nothing.
        if (!v->empty() && end && *end == '\0' && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// A record's label as applyCameraSetting reads it; object labels are no number.
std::any anyOf(const AdjustLabel& label) {
    // Unwraps the variant, so that the any holds the plain value; numberOf() would not recognise
    // an AdjustLabel inside it.
    if (auto* v = std::get_if<int64_t>(&label)) return *v;
    if (auto* v = std::get_if<float>(&label)) return *v;
    if (auto* v = std::get_if<std::string>(&label)) return *v;
    return {};
}

}  // namespace

// The settings observer and the sample buffer delegate are given weak_from_this(), which is empty
// unless a shared_ptr owns the object.
std::shared_ptr<AVCapture> AVCapture::create(avfoundation::VideoSourceFactory factory) {
    return std::make_shared<AVCapture>(std::move(factory));
}

AVCapture::AVCapture(avfoundation::VideoSourceFactory factory) : factory_(std::move(factory)) {}

AVCapture::~AVCapture() { removeSettingsObserver(); }

void AVCapture::observeCameraSettings() {
    // A strong reference in the observer would keep the capture alive and so keep the destructor,
    // which removes the observer, from running.
    std::weak_ptr<AVCapture> weak = weak_from_this();
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::commonAdjust, dispatch::Queue::main(), [weak](const notify::Notification& notification) {
            if (auto self = weak.lock()) self->notificationAdjust(notification);
        });
    notify::Token previous;
    {
        std::lock_guard lock(observerMutex_);
        // Only the swap is under the lock; the notification center is called without it.
        previous = std::exchange(adjustObserver_, std::move(token));
    }
    // A start after a set-up that ended early: one observer, never two.
    if (previous) notify::NotificationCenter::defaultCenter().removeObserver(previous);
}

void AVCapture::removeSettingsObserver() {
    notify::Token token;
    {
        std::lock_guard lock(observerMutex_);
        token = std::move(adjustObserver_);
    }
    if (token) notify::NotificationCenter::defaultCenter().removeObserver(token);
}

void AVCapture::notificationAdjust(const notify::Notification& notification) {
    // The pointer form gives null for an object of another type, so such notifications are ignored
    // rather than throwing.
    auto* object = std::any_cast<AdjustMetadataWithDeviceRef>(&notification.object);
    if (!object || !*object || !(*object)->metaData) return;
    const auto& target = (*object)->device;
    const std::optional<std::string> deviceId = target ? target->deviceId : std::nullopt;
    const auto& meta = *(*object)->metaData;
    applyCameraSetting(deviceId, static_cast<int64_t>(meta.adjustAction()), anyOf(meta.adjustLabel()));
}

// Must come before startWithDevice(), which does nothing without a session. Dropping the old
// connection makes captureOutput() refuse buffers until a new set-up. Where both locks are held,
// mutex_ is taken first and channelMutex_ second; keep that order to avoid a deadlock.
void AVCapture::initCameraWith(bool, bool) {
    std::lock_guard lock(mutex_);
    session_ = std::make_unique<avfoundation::CaptureSession>(factory_);
    std::lock_guard channelLock(channelMutex_);
    videoConnection_.reset();
}

bool AVCapture::isRunning() const {
    std::lock_guard lock(mutex_);
    return session_ && session_->isRunning();
}

void AVCapture::startWithDevice(const avfoundation::CaptureDeviceRef& device) {
    {
        std::lock_guard lock(mutex_);
        if (!session_ || !device || session_->isRunning()) return;
    }
    setUpAndStart(device);
    observeCameraSettings();
}

void AVCapture::setUpAndStart(const avfoundation::CaptureDeviceRef& device) {
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        // Tested again because startWithDevice() released the lock after its own test, and another
        // thread may have started the session since.
        if (!session_ || session_->isRunning()) return;
        camera_ = device;
        if (!session_->setInput(*device)) return;  // the camera cannot be opened
        applyOutputSize(1280, 720);
        session_->setSampleBufferDelegate(weak_from_this(), kVideoQueueLabel);
        {
            std::lock_guard channelLock(channelMutex_);
            // Recorded before the session starts, as captureOutput() drops buffers whose
            // connection it does not know. On a first start, buffers that come before channel_ is
            // set below are dropped as well.
            videoConnection_ = session_->connection();
        }
        if (!session_->startRunning()) {
            log::error("camera did not start: " + device->localizedName);
            return;
        }
        channel = std::make_shared<Channel>();
        // Each successful start makes a new channel with a new identifier; the device's identifier
        // is what applyCameraSetting() compares.
        channel->channelIdentifer = GenerateUUID::generateUUID();
        channel->deviceIdentifer = device->uniqueID;
        channel->sourceType = static_cast<uint64_t>(WebcamType::local);
        channel->deviceName = device->localizedName;
        std::lock_guard channelLock(channelMutex_);
        channel_ = channel;
    }
    // Raised after both locks are released, so code that reacts to it can call channel() or
    // camera() without a deadlock.
    VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(
        channel, static_cast<uint64_t>(RemoteEventAction::connected));
}

void AVCapture::stop() {
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || !session_->isRunning()) return;
        session_->stopRunning();
        std::lock_guard channelLock(channelMutex_);
        // channel_ is not cleared: the event below names the channel that was connected, and
        // channel() returns it until the next start.
        channel = channel_;
    }
    removeSettingsObserver();
    if (channel)
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(
            channel, static_cast<uint64_t>(RemoteEventAction::disconnected));
}

ChannelRef AVCapture::channel() const {
    std::lock_guard lock(channelMutex_);
    return channel_;
}

avfoundation::CaptureDeviceRef AVCapture::camera() const {
    std::lock_guard lock(mutex_);
    return camera_;
}

// Called with mutex_ held.
void AVCapture::applyOutputSize(int width, int height) {
    // A camera that cannot give the size keeps its own; the format stays BGRA.
    if (session_->canDeliverSize(width, height)) session_->setOutputSize(width, height);
    else session_->setOutputSize(0, 0);
}

void AVCapture::applyCameraSetting(const std::optional<std::string>& deviceId, int64_t action, const std::any& label) {
    {
        std::lock_guard lock(channelMutex_);
        const std::optional<std::string> own =
            channel_ ? std::optional<std::string>(channel_->deviceIdentifer) : std::nullopt;
        // A missing id matches only while there is no channel yet. After that the id must be this
        // camera's own, so a setting meant for another camera is ignored.
        if (deviceId != own) return;
    }
    const auto value = numberOf(label);
    // Comes before the switch, so even resetCamera needs a label that reads as a number.
    if (!value) return;
    const float v = static_cast<float>(*value);
    switch (action) {
    case resolution: {
        std::lock_guard lock(mutex_);
        if (!session_) return;
        // 4 selects 3840x2160, while 1080 and 720 are picture heights. Fractions are cut off, and
        // other values leave the size as it is.
        const int choice = static_cast<int>(*value);
        if (choice == 4) applyOutputSize(3840, 2160);
        else if (choice == 1080) applyOutputSize(1920, 1080);
        else if (choice == 720) applyOutputSize(1280, 720);
        return;
    }
    // Maps 0 to 100 onto -1 to 1 with 50 as the neutral 0: 75 gives 0.5. Values outside the range
    // are not clamped.
    case brightness: adjustColorData_.brightness.store((v - 50.0f) / 50.0f); return;
    // Two slopes that meet at 1 for a label of 0: -50 gives 0, -25 gives 0.5, 50 gives 1.5 and 100
    // gives 2.
    case contrast: adjustColorData_.contrast.store(v < 0 ? (v + 50.0f) / 50.0f : (v + 100.0f) / 100.0f); return;
    case saturation: adjustColorData_.saturation.store((v - 50.0f) / 50.0f); return;
    case resetCamera: adjustColorData_.reset(); return;
    default: return;
    }
}

void AVCapture::captureOutput(const media::SampleBufferRef& sampleBuffer,
                              const avfoundation::CaptureConnection& connection) {
    ChannelRef channel;
    {
        std::lock_guard lock(channelMutex_);
        // Takes channelMutex_ and not mutex_, so a buffer need not wait for a start or stop in
        // progress. Buffers from a connection other than the current one, such as a replaced
        // session's, are dropped.
        if (!videoConnection_ || !(connection == *videoConnection_)) return;
        channel = channel_;
    }
    if (!channel || !sampleBuffer) return;
    auto& center = VideoDataExchangeCenter::shareVideoDataExchangeCenter();
    // Read once per buffer, so the test below and the filter work with the same values even if a
    // setting changes meanwhile.
    const ColorValues values = adjustColorData_.values();
    if (values.allZero()) {
        center.putSampleBuffer(channel, sampleBuffer);  // untouched: no copy, no conversion
        return;
    }
    auto recoloured = colorFilter_.apply(sampleBuffer->imageBuffer(), values);
    // A buffer that cannot be recoloured is dropped, not passed on with its old colours.
    if (!recoloured) return;
    // The filter may return the buffer it was given, which already has its capture time; only a
    // different one needs it copied.
    if (sampleBuffer->imageBuffer() && recoloured != sampleBuffer->imageBuffer())
        recoloured->setCaptureTime(sampleBuffer->imageBuffer()->captureTime());
    // The new sample keeps the original's timing, so recolouring does not shift the frame in time.
    auto sample = media::SampleBuffer::createForImageBuffer(std::move(recoloured), sampleBuffer->timing());
    if (sample) center.putSampleBuffer(channel, sample);
}

}  // namespace velorin
