// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A microphone capture session: one PulseAudio source, one PCM output.
//
// While running, a reader thread of its own (named after the delegate's queue
// label; it is that serial queue) records interleaved signed 16-bit PCM and
// hands it to the delegate in blocks of 10 ms.
//
// Stamps: each block's presentation time is the host clock's time
// (media::host, CLOCK_MONOTONIC) at which its first frame was captured, as
// the server's latency of the stream tells it (the frame at the read position
// was captured that long before the moment it is read, with the server's
// timing asked for anew once a stream's sound flows), never the moment the
// read returned. From block to block the stamp advances by the frames the
// block before carried, at the nominal rate, and moves an eighth of the way
// toward the measured time (back by 2 ms a block at most, so the stamps always
// rise): a microphone whose clock runs fast or slow
// against the computer's shows as stamps that advance a little less or more
// than its frames say. A jump of more than 20 ms (the server dropped data) is
// taken at once, its hole filled with silence.
//
// The stream records the source it was given and no other: the server may
// not move it (not to another microphone, not to the monitor of an output).
// When that source goes (unplugged, unloaded, the server gone), the lost
// handler is told and the session goes on delivering silent blocks in time,
// so what follows keeps its place beside the picture, until it is given
// another input or stopped. A new input while running takes over where the
// stamps stand: its sound from before that is left out, a hole before its
// first sound filled with silence.

#include <cstdint>
#include <functional>
#include <memory>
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
    // The source's name (the device's location) that went away.
    using LostHandler = std::function<void(const std::string& source)>;

    AudioCaptureSession();
    ~AudioCaptureSession();
    AudioCaptureSession(const AudioCaptureSession&) = delete;
    AudioCaptureSession& operator=(const AudioCaptureSession&) = delete;

    // The microphone; false for a device that is not a sound source. While
    // running, the session records from it from now on.
    bool setInput(const CaptureDevice& device);
    void removeInput();
    bool hasInput() const;

    // Only linear PCM with 1 or 2 channels at 8000..192000 Hz is accepted.
    bool setAudioSettings(const AudioSettings& settings);
    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, std::string queueLabel);
    // Called on the session's thread; it must not wait for the session.
    void setSourceLostHandler(LostHandler handler);
    CaptureConnection connection() const { return connection_; }

    // Connects to the sound server and starts recording; false (logged) when
    // there is no input, or the server or the source refuses.
    bool startRunning();
    void stopRunning();
    bool isRunning() const;
    // The source recorded now; empty while silent or stopped.
    std::string recordingFrom() const;

    struct Shared;

private:
    const CaptureConnection connection_;
    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

}  // namespace velorin::avfoundation
