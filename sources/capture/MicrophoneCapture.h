// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One capture session for one microphone: PCM sample buffers (linear PCM,
// one channel, 44100 Hz) into the audio exchange center under a channel of
// its own, with events 2 at start and 5 at stop.

#include <memory>
#include <mutex>
#include <optional>

#include "core/Channel.h"
#include "platform/avfoundation/AudioCaptureSession.h"

namespace velorin {

class MicrophoneCapture : public avfoundation::CaptureOutputDelegate,
                          public std::enable_shared_from_this<MicrophoneCapture> {
public:
    static constexpr const char* kAudioQueueLabel = "com.capture.queue.audio";

    static std::shared_ptr<MicrophoneCapture> create();
    // Starts a new session on the device; a running one is stopped first.
    void start(const avfoundation::CaptureDeviceRef& device);
    void stop();
    bool isRunning() const;
    ChannelRef channel() const;

    void captureOutput(const media::SampleBufferRef& sampleBuffer,
                       const avfoundation::CaptureConnection& connection) override;

private:
    const avfoundation::AudioSettings settings_{};  // 'lpcm', 1 channel, 44100 Hz
    mutable std::mutex mutex_;  // session_; taken before channelMutex_
    std::unique_ptr<avfoundation::AudioCaptureSession> session_;
    avfoundation::CaptureDeviceRef microphone_;
    mutable std::mutex channelMutex_;
    std::optional<avfoundation::CaptureConnection> audioConnection_;
    ChannelRef channel_;
};

class MicrophoneService {
public:
    static MicrophoneService& shared();
    void start(const avfoundation::CaptureDeviceRef& device);
    std::shared_ptr<MicrophoneCapture> microCapture() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MicrophoneCapture> microCapture_;
};

}  // namespace velorin
