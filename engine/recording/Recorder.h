// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes the composed picture and the microphone's sound to a movie file.
//
// Video frames are stamped frameCount / frameRate; every slot a frame cannot
// fill (no buffer, writer not ready) still advances the count so that video
// keeps pace with sound. While paused neither stream advances: no video is
// sent and the sound timeline closes the gap on resume. Each recording has a
// writer of its own; stopRecord() finishes the file, and a new startRecord()
// finishes an unfinished one first. A file that cannot be written any more
// (disk full, too large, removed) ends the recording at the next media call:
// the file keeps what was whole on disk and the failure handler is told.
// A recording that holds no picture leaves no file.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/recording/RecordSettings.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace velorin {

namespace avfoundation {
class AssetWriter;
}

class Recorder {
public:
    Recorder();
    ~Recorder();  // finishes an open file
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // How a write failure ended a recording.
    struct Failure {
        std::string reason;    // in the system's words ("No space left on device")
        std::string keptFile;  // what was recorded until then; empty when no file is left
        std::string folder;    // where the file was written
    };
    // Called once a write failure has ended a recording, on the thread of the
    // media call that found it, with no lock of the recorder held.
    using FailureHandler = std::function<void(const Failure& failure)>;
    void setFailureHandler(FailureHandler handler);

    // False (logged, the cause in `reason`) when the file cannot be made or
    // takes no input; the recorder then stays idle.
    bool startRecord(const RecordSettings& settings, std::string* reason = nullptr);
    // Finishes the file; returns once it is complete on disk.
    void stopRecord();
    // true pauses, false resumes.
    void changeRecordState(bool pause);
    // A BGRA frame of the recording size (a height one above an even size is
    // cut to the even size).
    void sendBuffer(const media::PixelBufferRef& buffer);
    // A PCM sample buffer of the microphone.
    void sendMicrophonePixelBuffer(const media::SampleBufferRef& sampleBuffer);

    std::string path() const;
    bool isRecording() const;
    bool isPauseRecord() const;
    int64_t frameCount() const;
    RecordSize recordSize() const;
    int frameRate() const { return kFrameRate; }

    static constexpr int kFrameRate = 25;

private:
    void resetParameter();
    bool setWriter(const RecordSettings& settings, std::string* reason);
    bool startWriting();
    void appendPixelBuffer(const media::PixelBufferRef& buffer);
    void appendAudio(const media::SampleBufferRef& sampleBuffer);
    // Finishes the file; the file kept, or "" when none is.
    std::string stopWriter();
    // When the writer has failed: the recording is now over, and this says how.
    std::optional<Failure> endOnWriteFailure();
    void reportFailure(const std::optional<Failure>& failure);

    // One lock around every writer call: appends from the clock and the
    // microphone threads, the start of writing and the finish.
    mutable std::mutex mutex_;
    bool isRecording_ = false;
    bool isPauseRecord_ = false;
    int64_t frameCount_ = 0;
    int64_t firstAudioPts_ = -1;
    int64_t lastStartPauseAudioPts_ = -1;
    int64_t pauseAudioPts_ = 0;
    std::string path_;
    RecordSize recordSize_;
    std::unique_ptr<avfoundation::AssetWriter> writer_;
    FailureHandler failureHandler_;
};

}  // namespace velorin
