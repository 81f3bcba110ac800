// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes the composed picture and the microphone's sound to a movie file.
//
// Picture and sound keep one clock: each picture shows at the time its
// content was captured, each sound at the time it was heard (host times),
// the file's zero being the capture time of its first picture. Sound heard
// before that picture reached the recorder is held until it does. While
// paused no picture is taken, and what was captured and heard from the
// pause to the resume is cut from both tracks alike. Each recording has a
// writer of its own; stopRecord() finishes the file, and a new startRecord()
// finishes an unfinished one first, or waits for the finish under way. The
// finish (the encoder's flush, the trailer, the sync to disk) runs without
// the recorder's lock: appends and questions meanwhile find no writer and
// return at once. A file that cannot be written any more (disk full, too
// large, removed) ends the recording at the next media call: the file keeps
// what was whole on disk and the failure handler is told. A recording that
// holds no picture leaves no file.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/recording/RecordSettings.h"
#include "engine/recording/RecordTimeline.h"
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
        bool notMade = false;  // its file could not be made
    };
    // Called once a write failure has ended a recording, on the thread of the
    // media call that found it, with no lock of the recorder held.
    using FailureHandler = std::function<void(const Failure& failure)>;
    void setFailureHandler(FailureHandler handler);

    // False (logged, the cause in `reason`) when the file cannot be made or
    // takes no input; the recorder then stays idle. With `fileLater` the
    // recording starts at once and its file is made by makeFile(): what is
    // recorded meanwhile is held until then.
    bool startRecord(const RecordSettings& settings, std::string* reason = nullptr, bool fileLater = false);
    // Makes the file of a recording started with `fileLater` (slow on a slow
    // disk: never on the threads that feed the recorder). A file that cannot
    // be made ends the recording as a write failure does (the failure
    // handler is told, with `notMade`); false then.
    bool makeFile();
    // The recording has no microphone: its sound track is silence, as long
    // as its pictures.
    void recordSilence();
    // Finishes the file; returns once it is complete on disk. How it failed
    // when a file that was being written could not be finished well (the
    // failure handler is not told); nothing when it was, or when nothing was
    // recorded.
    std::optional<Failure> stopRecord();
    // true pauses, false resumes, now or at the host time given.
    void changeRecordState(bool pause);
    void changeRecordState(bool pause, int64_t atHostNanos);
    // A BGRA frame: the first one sets the size of the file's pictures (of
    // an even width; a height one above an even size is cut to the even
    // size), and later ones of another size are skipped. Each is shown at
    // the time its content was captured (the buffer's capture time); one
    // that carries none shows in the slot of the frame rate nearest to its
    // coming, or the next free one. A picture whose time is not after the
    // last one's is not written.
    void sendBuffer(const media::PixelBufferRef& buffer);
    // A PCM sample buffer of the microphone, stamped with the host time at
    // which its first sample was heard.
    void sendMicrophonePixelBuffer(const media::SampleBufferRef& sampleBuffer);
    // Whether the writer takes a picture and a sound buffer now (a feed
    // faster than real time waits for it); true before writing begins.
    bool readyForMore() const;

    std::string path() const;
    bool isRecording() const;
    bool isPauseRecord() const;
    int64_t frameCount() const;
    // The size of the file's pictures: the chosen resolution's until the
    // first picture set it.
    RecordSize recordSize() const;
    int frameRate() const { return kFrameRate; }

    static constexpr int kFrameRate = 25;

private:
    void resetParameter();
    bool setWriter(const RecordSettings& settings, std::string* reason, bool fileLater);
    // Silence in the sound track from where it stands up to file time `until`.
    void writeSilence(int64_t until);
    bool startWriting();
    void appendPixelBuffer(const media::PixelBufferRef& buffer);
    // Where a picture captured (or, not `known`, come) at host time
    // `captured` shows in the file; nothing when it does not.
    std::optional<int64_t> pictureTime(int64_t captured, bool known) const;
    void appendAudio(const media::SampleBufferRef& sampleBuffer);
    // The part of the buffer heard where the file keeps sound, at its time.
    void writeSound(const media::SampleBufferRef& sampleBuffer);
    // Finishes the file, letting go of `lock` meanwhile (one finish at a
    // time); the file kept, or "" when none is. `failed` gets why a file
    // that was being written could not be finished well.
    std::string stopWriter(std::unique_lock<std::mutex>& lock, std::string* failed = nullptr);
    // When the writer has failed: the recording is now over, and this says how.
    std::optional<Failure> endOnWriteFailure(std::unique_lock<std::mutex>& lock);
    void reportFailure(const std::optional<Failure>& failure);

    // One lock around every writer call: appends from the clock and the
    // microphone threads and the start of writing. A finish takes the writer
    // out and runs outside it.
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool finishing_ = false;  // a writer taken out is being finished
    bool isRecording_ = false;
    bool isPauseRecord_ = false;
    int64_t frameCount_ = 0;
    RecordTimeline timeline_;
    int64_t lastPictureTime_ = -1;  // in the file, nanoseconds
    // Heard before the first picture started the file, oldest first.
    std::deque<media::SampleBufferRef> earlySound_;
    std::string path_;
    RecordSize recordSize_;
    // Shared with a makeFile() under way, which runs without the lock.
    std::shared_ptr<avfoundation::AssetWriter> writer_;
    bool silent_ = false;       // no microphone: the recorder writes silence
    int64_t silenceEnd_ = 0;    // in the file, nanoseconds
    FailureHandler failureHandler_;
};

}  // namespace velorin
