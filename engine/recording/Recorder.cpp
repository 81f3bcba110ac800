// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/Recorder.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <libyuv/convert.h>

#include "platform/avfoundation/AssetWriter.h"
#include "platform/media/FormatDescription.h"
#include "platform/log/Log.h"

namespace velorin {

using avfoundation::AssetWriter;
using avfoundation::WriterStatus;

namespace {

avfoundation::VideoOutputSettings videoSettings(const RecordSize& size) {
    avfoundation::VideoOutputSettings video;
    video.width = size.width;
    video.height = size.height;
    // Three bits a pixel: 1280x720 asks for 2,764,800. The cast comes first, so the product is
    // made in 64 bits.
    video.averageBitRate = int64_t(size.width) * size.height * 3;
    video.expectedFrameRate = Recorder::kFrameRate;
    video.maxKeyFrameInterval = Recorder::kFrameRate;
    return video;
}

// A picture less than this after the last one is none of its own.
constexpr int64_t kMinPictureStep = 1'000'000;
// How much sound heard before the first picture is held for it.
constexpr int64_t kEarlySoundNanos = 2'000'000'000;

// Rounded to the nearest nanosecond: 1024 samples at 44100 give 23,219,955. `rate` must be above
// zero; writeSound() checks that before it calls.
int64_t nanosOf(int64_t samples, double rate) { return int64_t(std::llround(double(samples) * 1e9 / rate)); }

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

}  // namespace

Recorder::Recorder() = default;

// Waits for the finish like any stop; a failure it returns is dropped here, and the handler is not
// told.
Recorder::~Recorder() { stopRecord(); }

// Needs the lock held. It leaves path_, recordSize_ and the handler alone, so path() and
// recordSize() still answer for the last recording after its finish.
void Recorder::resetParameter() {
    isPauseRecord_ = false;
    isRecording_ = false;
    timeline_.reset();
    lastPictureTime_ = -1;
    earlySound_.clear();
    frameCount_ = 0;
    silent_ = false;
    silenceEnd_ = 0;
}

bool Recorder::startRecord(const RecordSettings& settings, std::string* reason, bool fileLater) {
    std::unique_lock lock(mutex_);
    log::info("Start record");
    // Lets go of the lock while an old file is finished. The reset below is still needed, because
    // stopWriter() returns before its own reset when there is no writer.
    stopWriter(lock);  // never abandon an unfinished file, nor race one being finished
    resetParameter();
    isRecording_ = setWriter(settings, reason, fileLater);
    // A writer that refused an input must not stay, or the next start would finish it as if it
    // were a recording.
    if (!isRecording_) writer_.reset();
    return isRecording_;
}

bool Recorder::makeFile() {
    std::shared_ptr<AssetWriter> writer;
    {
        std::lock_guard lock(mutex_);
        // A shared copy keeps the writer alive while its file is made without the lock, so the
        // feeding threads go on and a stop may take writer_ away meanwhile.
        writer = writer_;
    }
    if (!writer) return false;
    std::string error;
    if (writer->makeFile(&error)) {
        log::info("Record: the file " + writer->path() + " is made");
        return true;
    }
    if (writer->status() != WriterStatus::failed) return false;  // finished first
    log::error("Record error: " + error);
    std::optional<Failure> failure;
    {
        std::unique_lock lock(mutex_);
        // The lock was free, so another recording may own writer_ by now; only the one whose file
        // failed may be ended. When a media call found the failure first, writer_ is no longer
        // this one and nothing is reported twice.
        if (writer_ == writer) failure = endOnWriteFailure(lock);
    }
    if (failure) failure->notMade = true;
    reportFailure(failure);
    return false;
}

void Recorder::recordSilence() {
    std::lock_guard lock(mutex_);
    // Comes after startRecord(), whose reset clears the flag; with no recording running it has no
    // effect.
    silent_ = isRecording_;
}

bool Recorder::setWriter(const RecordSettings& settings, std::string* reason, bool fileLater) {
    recordSize_ = recordSizeForResolution(settings.recordResolution);
    // Only the two known containers; the setting's text never reaches the path.
    const bool quickTime = settings.recordFormat == "mov";
    const auto type = quickTime ? avfoundation::FileType::quickTimeMovie : avfoundation::FileType::mpeg4;
    path_ = settings.recordDir + "/" + localTimeStamp() + (quickTime ? ".mov" : ".mp4");
    std::string error;
    writer_ = fileLater ? AssetWriter::createHeld(path_, type, &error) : AssetWriter::create(path_, type, &error);
    if (!writer_) {
        log::error("Record error: " + error);
        if (reason) *reason = error;
    } else {
        // The path the writer reports counts from here on, not the one asked for.
        path_ = writer_->path();
    }

    // The chosen resolution is only provisional: appendPixelBuffer() adds the input again when the
    // first picture has another size. Adding it now lets a refusal show at the start.
    if (!writer_ || !writer_->addVideoInput(videoSettings(recordSize_))) {
        log::error("Record add video input failed.");
        if (reason && reason->empty()) *reason = "the movie writer takes no pictures";
        return false;
    }
    if (!writer_->addAudioInput(avfoundation::AudioOutputSettings{})) {
        log::error("Record add audio input failed.");
        if (reason) *reason = "the movie writer takes no sound";
        return false;
    }
    return true;
}

bool Recorder::startWriting() {
    if (!writer_) return false;
    if (writer_->status() == WriterStatus::unknown) {
        log::info("Record start writing.");
        if (writer_->startWriting()) log::info("Record start writing successfully.");
        else log::error("Record error: " + writer_->error());
    }
    // Judged by the status, not by the call's result, so a writer that is already writing gives
    // true, and a failed or finished one gives false.
    return writer_->status() == WriterStatus::writing;
}

std::optional<Recorder::Failure> Recorder::stopRecord() {
    std::unique_lock lock(mutex_);
    // Cleared before the lock is let go in stopWriter(), so that pictures and sound arriving
    // during the finish are turned away.
    isRecording_ = false;
    std::string failed;
    // Taken before the finish, which may change path_. A path without a slash would come back
    // whole.
    const std::string folder = path_.substr(0, path_.find_last_of('/'));
    const std::string kept = stopWriter(lock, &failed);
    if (failed.empty()) return std::nullopt;
    return Failure{failed, kept, folder};
}

std::string Recorder::stopWriter(std::unique_lock<std::mutex>& lock, std::string* failed) {
    // One finish at a time: a second caller sleeps here until the first is done, then usually
    // finds no writer and returns "".
    finished_.wait(lock, [this] { return !finishing_; });
    if (!writer_) return {};
    // The writer is this finish's alone: appends and questions meanwhile
    // find none, and a start waits until it is done.
    const std::shared_ptr<AssetWriter> writer = std::move(writer_);
    finishing_ = true;
    path_ = writer->path();
    // The reset clears this flag too, but it belongs to the callers: stopRecord() and
    // endOnWriteFailure() have already set it to false, and it must come out as they left it.
    const bool recording = isRecording_;
    resetParameter();
    isRecording_ = recording;
    lock.unlock();
    // Read before finishWriting(), which may change the status. It tells a recording that never
    // got a picture, which is no failure to the caller, from one that broke.
    const bool started = writer->status() != WriterStatus::unknown;
    const bool ok = writer->finishWriting();
    if (ok) log::info("Record success!");
    else log::error("Record error: " + (started ? writer->error() : std::string("nothing was recorded")));
    if (!ok && started && failed) {
        *failed = writer->reason();
        if (failed->empty()) *failed = "the file could not be written";
    }
    const std::string kept = writer->hasFile() ? writer->path() : std::string();
    lock.lock();
    if (!kept.empty()) path_ = kept;
    finishing_ = false;
    // Wakes every waiter, since several starts and stops can be waiting; each checks finishing_
    // again under the lock.
    finished_.notify_all();
    return kept;
}

std::optional<Recorder::Failure> Recorder::endOnWriteFailure(std::unique_lock<std::mutex>& lock) {
    if (!isRecording_ || !writer_ || writer_->status() != WriterStatus::failed) return std::nullopt;
    Failure failure;
    failure.reason = writer_->reason();
    if (failure.reason.empty()) failure.reason = "the file could not be written";
    failure.folder = path_.substr(0, path_.find_last_of('/'));
    // Set before stopWriter() lets go of the lock, so a second thread that comes meanwhile fails
    // the check above and only one of them reports the failure.
    isRecording_ = false;
    failure.keptFile = stopWriter(lock);
    return failure;
}

void Recorder::reportFailure(const std::optional<Failure>& failure) {
    if (!failure) return;
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called after it, so the handler may call the recorder again
        // without a deadlock.
        handler = failureHandler_;
    }
    if (handler) handler(*failure);
}

void Recorder::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void Recorder::changeRecordState(bool pause) { changeRecordState(pause, media::host::nowNanos()); }

void Recorder::changeRecordState(bool pause, int64_t atHostNanos) {
    std::lock_guard lock(mutex_);
    // The flag stops pictures at once. Sound still flows during a pause, and the timeline cuts it,
    // so a buffer that the pause divides keeps its first part.
    isPauseRecord_ = pause;
    // The resume is moved to a whole number of 40 ms periods: paused at 1000 ms and resumed at
    // 1050 ms, both after the zero, the cut ends at 1080 ms.
    if (pause) timeline_.pause(atHostNanos);
    else timeline_.resume(atHostNanos, media::host::timescale / kFrameRate);
}

bool Recorder::readyForMore() const {
    std::lock_guard lock(mutex_);
    // Must be true before writing begins: the first picture is what starts it, so a feed waiting
    // for readiness would otherwise wait forever.
    if (!writer_ || writer_->status() != WriterStatus::writing) return true;
    return writer_->isReadyForMoreVideo() && writer_->isReadyForMoreAudio();
}

void Recorder::sendBuffer(const media::PixelBufferRef& buffer) {
    std::optional<Failure> failure;
    {
        std::unique_lock lock(mutex_);
        // Checked before the append, so a failure that happened since the last call ends the
        // recording here; isRecording_ is then false and this picture is not written.
        failure = endOnWriteFailure(lock);
        if (isRecording_ && !isPauseRecord_) appendPixelBuffer(buffer);
    }
    reportFailure(failure);
}

std::optional<int64_t> Recorder::pictureTime(int64_t captured, bool known) const {
    const auto at = timeline_.fileTime(captured);
    if (!at) return std::nullopt;
    if (known) {
        if (lastPictureTime_ >= 0 && *at < lastPictureTime_ + kMinPictureStep) return std::nullopt;
        return at;
    }
    // A picture whose capture nobody told: in the frame rate's slot nearest
    // to its coming, or the next free one.
    constexpr int64_t slot = media::host::timescale / kFrameRate;
    // A picture coming at 95 ms gives n = 2, so 80 ms. If the last one already stands at 80 ms,
    // the next line makes it 3, so 120 ms.
    int64_t n = (*at + slot / 2) / slot;
    if (lastPictureTime_ >= 0) n = std::max(n, (lastPictureTime_ + kMinPictureStep + slot - 1) / slot);
    return n * slot;
}

void Recorder::appendPixelBuffer(const media::PixelBufferRef& buffer) {
    // Counts pictures handed over while recording, also those skipped or dropped below, so it can
    // exceed the pictures in the file.
    ++frameCount_;
    if (!buffer || !writer_) return;
    const bool known = buffer->captureTime() > 0;
    const int64_t captured = known ? buffer->captureTime() : media::host::nowNanos();
    const int width = buffer->width();
    const int height = buffer->height() & ~1;
    if (buffer->format() != media::PixelFormat::BGRA) return;
    if (!timeline_.started() && writer_->status() == WriterStatus::unknown &&
        RecordSize{width, height} != recordSize_) {
        // The first picture sets the size of the file's pictures.
        if (width % 2 || !writer_->addVideoInput(videoSettings({width, height}))) {
            log::debug("Record: a first picture of a size the encoder does not take skipped");
            return;
        }
        // Changed only once the writer has accepted the size; after a refusal the next picture
        // gets its own try.
        recordSize_ = {width, height};
    }
    if (width != recordSize_.width || height != recordSize_.height) {
        log::debug("Record: frame of another size or format skipped");
        return;
    }
    if (!timeline_.started()) {
        // The first picture: the file's zero is when its content was captured.
        if (!startWriting()) return;
        timeline_.start(captured);
        // Runs after the writer and the timeline have both started, since writeSound() can place
        // nothing without a zero. Sound from before the zero is cut away there.
        while (!earlySound_.empty()) {
            writeSound(earlySound_.front());
            earlySound_.pop_front();
        }
    }
    // Captured before the file's zero or during a pause, or no later than
    // the picture before: nothing of its own to show.
    const auto at = pictureTime(captured, known);
    if (!at) return;
    auto frame = writer_->makeVideoFrame();
    if (!frame) return;  // the encoder is behind: drop this one
    {
        media::PixelBufferLock locked(buffer, media::PixelBuffer::readOnly);
        // libyuv's ARGB is B, G, R, A in memory on little-endian machines, which is this BGRA
        // format. The lock on the pixels ends with the block, before the append.
        libyuv::ARGBToI420(buffer->baseAddress(), static_cast<int>(buffer->bytesPerRow()), frame->data(0),
                           frame->stride(0), frame->data(1), frame->stride(1), frame->data(2), frame->stride(2), width,
                           height);
    }
    if (!writer_->appendVideoFrame(std::move(frame), media::Time::make(*at, media::host::timescale))) {
        log::error("Record video unresolved error " + writer_->error() + "," + path_ + ".");
        return;
    }
    // Moved on only after a successful append, so a dropped picture does not hold its time against
    // the next one.
    lastPictureTime_ = *at;
    if (silent_) writeSilence(*at + media::host::timescale / kFrameRate);
}

void Recorder::writeSilence(int64_t until) {
    constexpr int kRate = 44100;
    static const auto format = media::FormatDescription::audio(media::AudioStreamBasicDescription::pcm(kRate, 1, false));
    // A first picture at 0 asks for silence until 40 ms, which is 1764 frames. The division rounds
    // down; what is left over falls into the next call, because silenceEnd_ grows only by what was
    // written. A call that writes nothing is made up for in the same way.
    const int64_t frames = (until - silenceEnd_) * kRate / media::host::timescale;
    if (frames <= 0 || !format || !writer_->isReadyForMoreAudio()) return;
    const auto at = media::Time::make(silenceEnd_, media::host::timescale);
    auto quiet = media::SampleBuffer::createAudio(format, std::make_shared<std::vector<uint8_t>>(std::size_t(frames) * 2),
                                                  frames, at);
    if (quiet && writer_->appendAudio(quiet, at)) silenceEnd_ += nanosOf(frames, kRate);
}

void Recorder::sendMicrophonePixelBuffer(const media::SampleBufferRef& sampleBuffer) {
    std::optional<Failure> failure;
    {
        std::unique_lock lock(mutex_);
        failure = endOnWriteFailure(lock);
        if (isRecording_ && sampleBuffer) appendAudio(sampleBuffer);
    }
    reportFailure(failure);
}

void Recorder::appendAudio(const media::SampleBufferRef& sampleBuffer) {
    if (!writer_ || !sampleBuffer->presentationTimeStamp().isValid() || !sampleBuffer->formatDescription() ||
        !sampleBuffer->dataBuffer())
        return;
    if (writer_->status() == WriterStatus::unknown) {
        // Before the first picture: held for it, the last seconds of it.
        const int64_t heard = sampleBuffer->presentationTimeStamp().convertScale(media::host::timescale).value;
        // Measured back from the newest buffer: with one heard at 5 s, those stamped before 3 s
        // go. This bounds what is held when no picture comes.
        while (!earlySound_.empty() &&
               earlySound_.front()->presentationTimeStamp().convertScale(media::host::timescale).value <
                   heard - kEarlySoundNanos)
            earlySound_.pop_front();
        earlySound_.push_back(sampleBuffer);
        return;
    }
    if (writer_->status() == WriterStatus::writing) writeSound(sampleBuffer);
}

void Recorder::writeSound(const media::SampleBufferRef& sampleBuffer) {
    const auto& asbd = sampleBuffer->formatDescription()->audioDescription();
    const int64_t frames = sampleBuffer->numSamples();
    // Written as a negation so that a NaN rate is refused as well. The size check keeps the slice
    // below from reading past the buffer.
    if (!(asbd.sampleRate > 0) || frames <= 0 || asbd.bytesPerFrame == 0 ||
        sampleBuffer->dataBuffer()->size() < std::size_t(frames) * asbd.bytesPerFrame)
        return;
    const int64_t heard = sampleBuffer->presentationTimeStamp().convertScale(media::host::timescale).value;
    const auto kept = timeline_.kept({heard, heard + nanosOf(frames, asbd.sampleRate)});
    if (!kept) return;  // heard before the file's zero or during a pause
    // The samples of the kept span; a buffer that a cut or the zero divides
    // goes in part.
    const auto sampleAt = [&](int64_t t) {
        return std::clamp<int64_t>(std::llround(double(t - heard) * asbd.sampleRate / 1e9), 0, frames);
    };
    // 441 samples at 44100 last 10 ms. With the file's zero 5 ms into them, first is 221 (220.5
    // rounded up) and count 220, and the part lands 11,338 ns after the zero.
    const int64_t first = sampleAt(kept->from), count = sampleAt(kept->to) - first;
    if (count <= 0) return;
    const auto at = timeline_.fileTime(heard + nanosOf(first, asbd.sampleRate));
    if (!at) return;
    media::SampleBufferRef part = sampleBuffer;
    // A buffer kept whole is passed on as it came; only a divided one has its samples copied.
    if (first > 0 || count < frames) {
        const auto* bytes = sampleBuffer->dataBuffer()->data();
        auto data = std::make_shared<std::vector<uint8_t>>(bytes + first * asbd.bytesPerFrame,
                                                           bytes + (first + count) * asbd.bytesPerFrame);
        part = media::SampleBuffer::createAudio(sampleBuffer->formatDescription(), std::move(data), count,
                                                media::Time::make(heard + nanosOf(first, asbd.sampleRate),
                                                                  media::host::timescale));
        if (!part) return;
    }
    // Never waits: sound that comes while the writer is busy is dropped, so the microphone's
    // thread is not held up.
    if (!writer_->isReadyForMoreAudio()) return;
    if (!writer_->appendAudio(part, media::Time::make(*at, media::host::timescale)))
        log::error("Record audio unresolved error " + writer_->error() + "," + path_ + ".");
}

std::string Recorder::path() const {
    std::lock_guard lock(mutex_);
    // During and after a finish writer_ is empty, and path_ answers with the path stopWriter()
    // stored.
    return writer_ ? writer_->path() : path_;
}

bool Recorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return isRecording_;
}

bool Recorder::isPauseRecord() const {
    std::lock_guard lock(mutex_);
    return isPauseRecord_;
}

int64_t Recorder::frameCount() const {
    std::lock_guard lock(mutex_);
    // Back to 0 as soon as a finish begins, so read it before stopRecord().
    return frameCount_;
}

RecordSize Recorder::recordSize() const {
    std::lock_guard lock(mutex_);
    return recordSize_;
}

}  // namespace velorin
