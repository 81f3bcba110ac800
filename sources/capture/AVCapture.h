// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One capture session for one local camera: BGRA frames into the video
// exchange center under a channel of its own, recoloured first when a colour
// value is set; the camera settings it acts on (category 9: output size,
// brightness, contrast, saturation, reset).

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/Channel.h"
#include "engine/color/ColorData.h"
#include "engine/color/ColorFilter.h"
#include "platform/avfoundation/CaptureSession.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

class AVCapture : public avfoundation::CaptureOutputDelegate, public std::enable_shared_from_this<AVCapture> {
public:
    static constexpr const char* kVideoQueueLabel = "com.capture.queue.video";
    enum CameraAction : int64_t { resolution = 12, brightness = 20, contrast = 21, saturation = 22, resetCamera = 25 };

    static std::shared_ptr<AVCapture> create(avfoundation::VideoSourceFactory factory = avfoundation::openV4L2Source);

    // A new session and video output (the two flags are not used).
    void initCameraWith(bool video, bool audio);
    // Sets up and starts the session with the camera; nothing while it runs.
    // Camera settings ("com.quadrell.velorin.commonadjust") are observed from
    // then on, also when the camera could not be opened, until stop().
    void startWithDevice(const avfoundation::CaptureDeviceRef& device);
    // Stops the session and reports the channel gone (event 5), so the
    // channel's observer is removed before a restart registers a new one.
    void stop();
    bool isRunning() const;

    // A camera setting for the device `deviceId` (nothing when it is not this
    // camera's): `action` with its `label`, read as a number.
    void applyCameraSetting(const std::optional<std::string>& deviceId, int64_t action, const std::any& label);

    ChannelRef channel() const;
    ColorValues colorValues() const { return adjustColorData_.values(); }
    avfoundation::CaptureDeviceRef camera() const;

    void captureOutput(const media::SampleBufferRef& sampleBuffer,
                       const avfoundation::CaptureConnection& connection) override;

    explicit AVCapture(avfoundation::VideoSourceFactory factory);
    ~AVCapture() override;

private:
    void applyOutputSize(int width, int height);
    void setUpAndStart(const avfoundation::CaptureDeviceRef& device);
    // Observes camera settings on the main queue while the capture runs.
    void observeCameraSettings();
    void removeSettingsObserver();
    void notificationAdjust(const notify::Notification& notification);

    avfoundation::VideoSourceFactory factory_;
    mutable std::mutex mutex_;  // session_ and camera_; taken before channelMutex_
    avfoundation::CaptureDeviceRef camera_;
    std::unique_ptr<avfoundation::CaptureSession> session_;
    // What the capture thread reads; never held while a session stops, so a
    // frame in flight can finish.
    mutable std::mutex channelMutex_;
    std::optional<avfoundation::CaptureConnection> videoConnection_;
    ChannelRef channel_;
    ColorFilter colorFilter_;  // used on the capture thread only
    ColorData adjustColorData_;
    std::mutex observerMutex_;
    notify::Token adjustObserver_;
};

}  // namespace velorin
