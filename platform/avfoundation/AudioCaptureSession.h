// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A microphone capture session: one PulseAudio source, one PCM output.
//
// While running, a reader thread of its own (named after the delegate's queue
// label; it is that serial queue) records interleaved signed 16-bit PCM in
// blocks of 10 ms and hands each block to the delegate as a sample buffer
// stamped with the host clock's time of its first frame.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/CaptureOutputDelegate.h"

namespace velorin::avfoundation {

struct AudioSettings {
    uint32_t formatID = media::codec::linearPCM;
    uint32_t channels = 1;
    uint32_t sampleRate = 44100;
};

class AudioCaptureSession {
public:
    AudioCaptureSession();
    ~AudioCaptureSession();
    AudioCaptureSession(const AudioCaptureSession&) = delete;
    AudioCaptureSession& operator=(const AudioCaptureSession&) = delete;

    // The microphone; false for a device that is not a sound source.
    bool setInput(const CaptureDevice& device);
    void removeInput();
    bool hasInput() const;

    // Only linear PCM with 1 or 2 channels at 8000..192000 Hz is accepted.
    bool setAudioSettings(const AudioSettings& settings);
    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, std::string queueLabel);
    CaptureConnection connection() const { return connection_; }

    // Connects to the sound server and starts recording; false (logged) when
    // there is no input or the server refuses.
    bool startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }

private:
    void readLoop(void* stream);

    const CaptureConnection connection_;
    mutable std::mutex mutex_;
    std::string sourceName_;
    bool hasInput_ = false;
    AudioSettings settings_;
    std::weak_ptr<CaptureOutputDelegate> delegate_;
    std::string queueLabel_ = "audio capture";
    std::atomic<bool> running_{false};
    std::thread reader_;
};

}  // namespace velorin::avfoundation
