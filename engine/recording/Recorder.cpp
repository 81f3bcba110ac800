// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/Recorder.h"

#include <ctime>
#include <libyuv/convert.h>

#include "platform/avfoundation/AssetWriter.h"
#include "platform/log/Log.h"

namespace velorin {

using avfoundation::AssetWriter;
using avfoundation::WriterStatus;

namespace {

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

Recorder::~Recorder() { stopRecord(); }

void Recorder::resetParameter() {
    isPauseRecord_ = false;
    isRecording_ = false;
    firstAudioPts_ = -1;
    lastStartPauseAudioPts_ = -1;
    pauseAudioPts_ = 0;
    frameCount_ = 0;
}

bool Recorder::startRecord(const RecordSettings& settings, std::string* reason) {
    std::lock_guard lock(mutex_);
    log::info("Start record");
    stopWriter();  // never abandon an unfinished file
    resetParameter();
    isRecording_ = setWriter(settings, reason);
    if (!isRecording_) writer_.reset();
    return isRecording_;
}

bool Recorder::setWriter(const RecordSettings& settings, std::string* reason) {
    recordSize_ = recordSizeForResolution(settings.recordResolution);
    // Only the two known containers; the setting's text never reaches the path.
    const bool quickTime = settings.recordFormat == "mov";
    const auto type = quickTime ? avfoundation::FileType::quickTimeMovie : avfoundation::FileType::mpeg4;
    path_ = settings.recordDir + "/" + localTimeStamp() + (quickTime ? ".mov" : ".mp4");
    std::string error;
    writer_ = AssetWriter::create(path_, type, &error);
    if (!writer_) {
        log::error("Record error: " + error);
        if (reason) *reason = error;
    } else {
        path_ = writer_->path();
    }

    avfoundation::VideoOutputSettings video;
    video.width = recordSize_.width;
    video.height = recordSize_.height;
    video.averageBitRate = int64_t(recordSize_.width) * recordSize_.height * 3;
    video.expectedFrameRate = kFrameRate;
    video.maxKeyFrameInterval = kFrameRate;
    if (!writer_ || !writer_->addVideoInput(video)) {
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
    return writer_->status() == WriterStatus::writing;
}

void Recorder::stopRecord() {
    std::lock_guard lock(mutex_);
    isRecording_ = false;
    stopWriter();
}

std::string Recorder::stopWriter() {
    if (!writer_) return {};
    const bool started = writer_->status() != WriterStatus::unknown;
    const bool ok = writer_->finishWriting();
    if (ok) log::info("Record success!");
    else log::error("Record error: " + (started ? writer_->error() : std::string("nothing was recorded")));
    const std::string kept = writer_->hasFile() ? writer_->path() : std::string();
    if (!kept.empty()) path_ = kept;
    writer_.reset();
    const bool recording = isRecording_;
    resetParameter();
    isRecording_ = recording;
    return kept;
}

std::optional<Recorder::Failure> Recorder::endOnWriteFailure() {
    if (!isRecording_ || !writer_ || writer_->status() != WriterStatus::failed) return std::nullopt;
    Failure failure;
    failure.reason = writer_->reason();
    if (failure.reason.empty()) failure.reason = "the file could not be written";
    failure.folder = path_.substr(0, path_.find_last_of('/'));
    isRecording_ = false;
    failure.keptFile = stopWriter();
    return failure;
}

void Recorder::reportFailure(const std::optional<Failure>& failure) {
    if (!failure) return;
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = failureHandler_;
    }
    if (handler) handler(*failure);
}

void Recorder::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void Recorder::changeRecordState(bool pause) {
    std::lock_guard lock(mutex_);
    isPauseRecord_ = pause;
}

void Recorder::sendBuffer(const media::PixelBufferRef& buffer) {
    std::optional<Failure> failure;
    {
        std::lock_guard lock(mutex_);
        failure = endOnWriteFailure();
        if (isRecording_ && !isPauseRecord_) appendPixelBuffer(buffer);
    }
    reportFailure(failure);
}

void Recorder::appendPixelBuffer(const media::PixelBufferRef& buffer) {
    // Every slot advances the count, written or not, so video keeps pace with sound.
    const int64_t slot = frameCount_++;
    if (!buffer || !startWriting()) return;
    const int width = buffer->width();
    const int height = buffer->height() & ~1;
    if (buffer->format() != media::PixelFormat::BGRA || width != recordSize_.width || height != recordSize_.height) {
        log::debug("Record: frame of another size or format skipped");
        return;
    }
    auto frame = writer_->makeVideoFrame();
    if (!frame) return;  // the encoder is behind: drop this one
    {
        media::PixelBufferLock locked(buffer, media::PixelBuffer::readOnly);
        libyuv::ARGBToI420(buffer->baseAddress(), static_cast<int>(buffer->bytesPerRow()), frame->data(0),
                           frame->stride(0), frame->data(1), frame->stride(1), frame->data(2), frame->stride(2), width,
                           height);
    }
    if (!writer_->appendVideoFrame(std::move(frame), media::Time::make(slot, kFrameRate)))
        log::error("Record video unresolved error " + writer_->error() + "," + path_ + ".");
}

void Recorder::sendMicrophonePixelBuffer(const media::SampleBufferRef& sampleBuffer) {
    std::optional<Failure> failure;
    {
        std::lock_guard lock(mutex_);
        failure = endOnWriteFailure();
        if (isRecording_ && sampleBuffer) appendAudio(sampleBuffer);
    }
    reportFailure(failure);
}

void Recorder::appendAudio(const media::SampleBufferRef& sampleBuffer) {
    // Sound before the first picture has started the file is dropped.
    if (!writer_ || writer_->status() != WriterStatus::writing) return;
    const media::Time pts = sampleBuffer->presentationTimeStamp();
    if (!pts.isValid()) return;
    if (isPauseRecord_) {
        // A pause before the first sound cuts nothing: the sound's timeline
        // only begins with its first recorded buffer.
        if (firstAudioPts_ != -1 && lastStartPauseAudioPts_ == -1) lastStartPauseAudioPts_ = pts.value;
        return;
    }
    if (lastStartPauseAudioPts_ != -1) {
        pauseAudioPts_ += pts.value - lastStartPauseAudioPts_;
        lastStartPauseAudioPts_ = -1;
    }
    if (firstAudioPts_ == -1) firstAudioPts_ = pts.value;
    const media::Time time = media::Time::make(pts.value - firstAudioPts_ - pauseAudioPts_, pts.timescale);
    if (!writer_->isReadyForMoreAudio()) return;
    if (!writer_->appendAudio(sampleBuffer, time))
        log::error("Record audio unresolved error " + writer_->error() + "," + path_ + ".");
}

std::string Recorder::path() const {
    std::lock_guard lock(mutex_);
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
    return frameCount_;
}

RecordSize Recorder::recordSize() const {
    std::lock_guard lock(mutex_);
    return recordSize_;
}

}  // namespace velorin
