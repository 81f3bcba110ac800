// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One capture session for one microphone: PCM sample buffers (linear PCM,
// one channel, 44100 Hz) into the audio exchange center under a channel of
// its own, with events 2 at start and 5 at stop.
//
// The microphone that goes while it is captured (unplugged, its server gone)
// gives way to the system's default input, when that is one of the
// microphones listed to choose from (never the monitor of an output); with
// none, the session records silence. Either way the channel and its stamps go
// on, and the switch handler is told what went and what is recorded now.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/Channel.h"
#include "platform/avfoundation/AudioCaptureSession.h"

namespace velorin {

// A microphone that went while captured, and what took its place.
struct MicrophoneSwitch {
    std::string went;                 // the name shown for it
    std::optional<std::string> now;   // the one recorded from now on; none: silence
    std::optional<std::string> nowID;  // and its unique id
};

class MicrophoneCapture : public avfoundation::CaptureOutputDelegate,
                          public std::enable_shared_from_this<MicrophoneCapture> {
public:
    static constexpr const char* kAudioQueueLabel = "com.capture.queue.audio";

    using SwitchHandler = std::function<void(const MicrophoneSwitch&)>;

    static std::shared_ptr<MicrophoneCapture> create();
    // Starts a new session on the device; a running one is stopped first.
    void start(const avfoundation::CaptureDeviceRef& device);
    void stop();
    bool isRunning() const;
    ChannelRef channel() const;
    // The microphone captured now; none while silent or stopped.
    avfoundation::CaptureDeviceRef microphone() const;
    // Told on a queue of its own, after the switch was made.
    void setSwitchHandler(SwitchHandler handler);

    void captureOutput(const media::SampleBufferRef& sampleBuffer,
                       const avfoundation::CaptureConnection& connection) override;

private:
    // The fallback for the source of session `generation` that went.
    void sourceLost(uint64_t generation, const std::string& source);

    const avfoundation::AudioSettings settings_{};  // 'lpcm', 1 channel, 44100 Hz
    mutable std::mutex mutex_;  // session_; taken before channelMutex_
    std::unique_ptr<avfoundation::AudioCaptureSession> session_;
    uint64_t generation_ = 0;  // counts the sessions
    avfoundation::CaptureDeviceRef microphone_;
    SwitchHandler switchHandler_;
    mutable std::mutex channelMutex_;
    std::optional<avfoundation::CaptureConnection> audioConnection_;
    ChannelRef channel_;
};

class MicrophoneService {
public:
    static MicrophoneService& shared();
    void start(const avfoundation::CaptureDeviceRef& device);
    std::shared_ptr<MicrophoneCapture> microCapture() const;
    // The switch handler of the capture, now and when it is made.
    void setSwitchHandler(MicrophoneCapture::SwitchHandler handler);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<MicrophoneCapture> microCapture_;
    MicrophoneCapture::SwitchHandler switchHandler_;
};

}  // namespace velorin
