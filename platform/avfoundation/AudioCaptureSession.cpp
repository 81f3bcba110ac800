// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AudioCaptureSession.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/avfoundation/CaptureThread.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {

constexpr uint32_t kBlocksPerSecond = 100;
constexpr int64_t kMillisecond = media::host::timescale / 1000;
// A measured time this far from where the stamps stand is a jump, not drift.
constexpr int64_t kJump = 20 * kMillisecond;
// The most a block's stamp moves back toward the measured time.
constexpr int64_t kMostBack = 2 * kMillisecond;
// Silence is handed on this long after its time, so that a new source's
// first sound, captured a latency before it is read, still comes after it.
constexpr int64_t kSilenceLag = 60 * kMillisecond;
constexpr auto kStartTimeout = std::chrono::seconds(3);

enum class Start { pending, recording, refused };

}  // namespace

// What the session and its reader thread share; the thread holds it, so a
// session that ends from within its own delegate leaves the thread nothing
// that has gone.
struct AudioCaptureSession::Shared {
    mutable std::mutex mutex;
    std::condition_variable started;
    std::string sourceName;
    bool hasInput = false;
    uint64_t inputGeneration = 0;  // counts setInput()
    AudioSettings settings;
    std::weak_ptr<CaptureOutputDelegate> delegate;
    std::string queueLabel = "audio capture";
    AudioCaptureSession::LostHandler lost;
    std::atomic<bool> running{false};
    Start start = Start::pending;
    std::string recordingFrom;
    pa_mainloop* loop = nullptr;  // while the reader runs

    void wake() {
        std::lock_guard lock(mutex);
        if (loop) pa_mainloop_wakeup(loop);
    }
};

namespace {

using RecordShared = AudioCaptureSession::Shared;

// The reader thread: its own main loop, the server connection and the stream,
// the block being filled and where the stamps stand.
class PulseRecordReader {
public:
    PulseRecordReader(std::shared_ptr<RecordShared> shared, CaptureConnection connection)
        : shared_(std::move(shared)), connection_(connection) {}

    void run();

private:
    int64_t nanos(int64_t frames) const { return frames * media::host::timescale / settings_.sampleRate; }
    int64_t framesIn(int64_t nanoseconds) const {
        return nanoseconds * settings_.sampleRate / media::host::timescale;
    }

    bool connectContext();
    void followInput();
    void openStream(const std::string& source);
    void listen(bool on);
    void closeStream();
    void streamGone(const std::string& why);
    bool starting() const;
    void setStart(Start start);
    void drain();
    void take(const void* data, std::size_t bytes, int64_t heard);
    void emitBlock();
    void emit(std::shared_ptr<std::vector<uint8_t>> data, int64_t frames, int64_t stamp);
    void silenceUntil(int64_t end);
    void silenceDue();

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onReadable(pa_stream* stream, size_t bytes, void* self);
    static void onLatency(pa_stream* stream, void* self);
    static void onMoved(pa_stream* stream, void* self);
    static void onOverflow(pa_stream* stream, void* self);
    static void onSuspended(pa_stream* stream, void* self);
    static void onTimingUpdated(pa_stream* stream, int success, void* self);

    std::shared_ptr<RecordShared> shared_;
    const CaptureConnection connection_;
    std::weak_ptr<CaptureOutputDelegate> delegate_;
    AudioSettings settings_;
    media::FormatDescriptionRef format_;
    int64_t blockFrames_ = 0;
    std::size_t frameBytes_ = 0;

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::string source_;               // the stream's
    uint64_t generation_ = ~uint64_t{0};  // of the input the stream follows
    uint64_t contextFor_ = ~uint64_t{0};  // the input a server connection was last made for
    bool recording_ = false;              // the stream is ready
    // The server's timing as it stood when the stream's sound began to flow
    // (it is asked for once sound waits): until then no latency is trusted.
    bool timingAsked_ = false;
    bool timingFresh_ = false;
    std::optional<std::string> gone_;     // why the stream ended, until it is let go

    std::shared_ptr<std::vector<uint8_t>> block_;
    int64_t blockFill_ = 0;      // frames in block_
    int64_t blockHeard_ = 0;     // measured capture time of its first frame
    bool timeline_ = false;      // a block went out
    int64_t nextStamp_ = 0;      // where the next block's first frame lies
    bool freshStream_ = true;    // no block of the stream went out yet
};

void PulseRecordReader::run() {
    {
        std::lock_guard lock(shared_->mutex);
        settings_ = shared_->settings;
        delegate_ = shared_->delegate;
        nameCaptureThread(shared_->queueLabel);
    }
    format_ = media::FormatDescription::audio(
        media::AudioStreamBasicDescription::pcm(settings_.sampleRate, settings_.channels, false));
    blockFrames_ = settings_.sampleRate / kBlocksPerSecond;
    frameBytes_ = settings_.channels * sizeof(int16_t);
    loop_ = pa_mainloop_new();
    if (!loop_) {
        log::error("microphone cannot be opened: no main loop");
        setStart(Start::refused);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->loop = loop_;
    }
    while (shared_->running.load()) {
        followInput();
        if (gone_) streamGone(*std::exchange(gone_, std::nullopt));
        if (!recording_) silenceDue();
        // Silence wakes the loop for its next block; a stream wakes it itself.
        const int timeout = recording_ ? 200'000 : static_cast<int>(nanos(blockFrames_) / 1000);
        if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
            break;
        // Ended streams are let go here, outside the server's callbacks.
        if (gone_) streamGone(*std::exchange(gone_, std::nullopt));
    }
    closeStream();
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->loop = nullptr;
        shared_->recordingFrom.clear();
    }
    pa_mainloop_free(loop_);
}

bool PulseRecordReader::connectContext() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Velorin");
    if (!context_) return false;
    pa_context_set_state_callback(context_, onContextState, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

// Opens the stream on the input the session names once the server answers,
// and again whenever the input changes. A server that could not be reached is
// tried again only for a new input.
void PulseRecordReader::followInput() {
    std::string wanted;
    uint64_t generation;
    bool hasInput;
    {
        std::lock_guard lock(shared_->mutex);
        wanted = shared_->sourceName;
        generation = shared_->inputGeneration;
        hasInput = shared_->hasInput;
    }
    if (generation == generation_) return;
    const auto state = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        if (contextFor_ == generation) return;
        contextFor_ = generation;
        if (!connectContext()) {
            gone_ = "no sound server";
            return;
        }
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return;  // onContextState wakes us
    generation_ = generation;
    closeStream();
    if (hasInput) openStream(wanted);
}

void PulseRecordReader::openStream(const std::string& source) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.channels = static_cast<uint8_t>(settings_.channels);
    spec.rate = settings_.sampleRate;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_bytes_per_second(&spec) / kBlocksPerSecond);
    source_ = source;
    stream_ = pa_stream_new(context_, "Microphone", &spec, nullptr);
    if (!stream_) {
        gone_ = pa_strerror(pa_context_errno(context_));
        return;
    }
    freshStream_ = true;
    timingAsked_ = timingFresh_ = false;
    listen(true);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
        gone_ = pa_strerror(pa_context_errno(context_));
}

// The stream's callbacks to this reader, or none.
void PulseRecordReader::listen(bool on) {
    void* self = on ? this : nullptr;
    pa_stream_set_state_callback(stream_, on ? onStreamState : nullptr, self);
    pa_stream_set_read_callback(stream_, on ? onReadable : nullptr, self);
    pa_stream_set_latency_update_callback(stream_, on ? onLatency : nullptr, self);
    pa_stream_set_moved_callback(stream_, on ? onMoved : nullptr, self);
    pa_stream_set_overflow_callback(stream_, on ? onOverflow : nullptr, self);
    pa_stream_set_suspended_callback(stream_, on ? onSuspended : nullptr, self);
}

void PulseRecordReader::closeStream() {
    if (stream_) {
        listen(false);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY || pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (recording_ && blockFill_ > 0) {
        // The sound of the last part block, the rest of it silent.
        std::fill(block_->begin() + static_cast<std::ptrdiff_t>(blockFill_ * frameBytes_), block_->end(), 0);
        blockFill_ = blockFrames_;
        emitBlock();
    }
    blockFill_ = 0;
    recording_ = false;
    std::lock_guard lock(shared_->mutex);
    shared_->recordingFrom.clear();
}

// The stream ended without being asked to: refused at the start, or the
// source went. Silence follows.
void PulseRecordReader::streamGone(const std::string& why) {
    const std::string source = source_;
    closeStream();
    AudioCaptureSession::LostHandler lost;
    {
        std::lock_guard lock(shared_->mutex);
        lost = shared_->lost;
    }
    if (starting()) {
        log::error("microphone cannot be opened: " + source + ": " + why);
        setStart(Start::refused);
        return;
    }
    log::info("microphone " + source + " is gone (" + why + "): silence is recorded until another is given");
    if (!timeline_) {
        timeline_ = true;
        nextStamp_ = media::host::nowNanos() - kSilenceLag;
    }
    if (lost) lost(source);
}

bool PulseRecordReader::starting() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->start == Start::pending;
}

void PulseRecordReader::setStart(Start start) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->start != Start::pending) return;
        shared_->start = start;
    }
    shared_->started.notify_all();
}

void PulseRecordReader::onContextState(pa_context* context, void* self) {
    auto* reader = static_cast<PulseRecordReader*>(self);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            reader->followInput();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            if (reader->stream_ || reader->starting())
                reader->gone_ = std::string("the sound server went: ") + pa_strerror(pa_context_errno(context));
            break;
        default:
            break;
    }
}

void PulseRecordReader::onStreamState(pa_stream* stream, void* self) {
    auto* reader = static_cast<PulseRecordReader*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            reader->recording_ = true;
            {
                std::lock_guard lock(reader->shared_->mutex);
                reader->shared_->recordingFrom = reader->source_;
            }
            reader->setStart(Start::recording);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            reader->gone_ = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
            break;
        default:
            break;
    }
}

void PulseRecordReader::onReadable(pa_stream*, size_t, void* self) { static_cast<PulseRecordReader*>(self)->drain(); }

void PulseRecordReader::onLatency(pa_stream*, void* self) { static_cast<PulseRecordReader*>(self)->drain(); }

// A server that moved the stream all the same: what it records now is not
// the source it was given.
void PulseRecordReader::onMoved(pa_stream* stream, void* self) {
    auto* reader = static_cast<PulseRecordReader*>(self);
    const char* now = pa_stream_get_device_name(stream);
    reader->gone_ = std::string("moved to ") + (now ? now : "another source");
}

void PulseRecordReader::onOverflow(pa_stream*, void* self) {
    log::info("microphone " + static_cast<PulseRecordReader*>(self)->source_ + ": the server dropped sound it could not hand on");
}

// A source that sleeps stops the server's clock of the stream: the timing
// is asked for anew once its sound flows again.
void PulseRecordReader::onSuspended(pa_stream* stream, void* self) {
    auto* reader = static_cast<PulseRecordReader*>(self);
    if (!pa_stream_is_suspended(stream)) reader->timingAsked_ = reader->timingFresh_ = false;
}

void PulseRecordReader::onTimingUpdated(pa_stream* stream, int success, void* self) {
    auto* reader = static_cast<PulseRecordReader*>(self);
    if (stream != reader->stream_) return;
    reader->timingAsked_ = false;
    reader->timingFresh_ = success != 0;
    reader->drain();
}

// Takes everything the stream holds, each fragment with the capture time of
// its first frame. Data waits until the server's timing is known.
void PulseRecordReader::drain() {
    while (stream_ && recording_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        const std::size_t readable = pa_stream_readable_size(stream_);
        if (readable == 0 || readable == static_cast<std::size_t>(-1)) return;
        if (!timingFresh_) {
            if (timingAsked_) return;
            pa_operation* asked = pa_stream_update_timing_info(stream_, onTimingUpdated, this);
            if (!asked) return;
            timingAsked_ = true;
            pa_operation_unref(asked);
            return;
        }
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &latency, &negative) < 0) return;
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        const int64_t now = media::host::nowNanos();
        const int64_t ago = static_cast<int64_t>(latency) * 1000;
        take(data, bytes, negative ? now + ago : now - ago);
        pa_stream_drop(stream_);
    }
}

// Fills blocks from one fragment (none: a hole, silent) whose first frame
// was captured at `heard`.
void PulseRecordReader::take(const void* data, std::size_t bytes, int64_t heard) {
    const auto* from = static_cast<const uint8_t*>(data);
    const int64_t frames = static_cast<int64_t>(bytes / frameBytes_);
    int64_t at = 0;
    // A new source's sound from before where the stamps stand (silence went
    // out for that time already) is left out.
    if (freshStream_ && timeline_ && blockFill_ == 0) at = std::clamp<int64_t>(framesIn(nextStamp_ - heard), 0, frames);
    while (at < frames) {
        if (blockFill_ == 0) {
            block_ = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(blockFrames_) * frameBytes_);
            blockHeard_ = heard + nanos(at);
        }
        const int64_t n = std::min(blockFrames_ - blockFill_, frames - at);
        uint8_t* to = block_->data() + blockFill_ * frameBytes_;
        if (from) std::memcpy(to, from + at * frameBytes_, static_cast<std::size_t>(n) * frameBytes_);
        else std::memset(to, 0, static_cast<std::size_t>(n) * frameBytes_);
        blockFill_ += n;
        at += n;
        if (blockFill_ == blockFrames_) emitBlock();
    }
}

void PulseRecordReader::emitBlock() {
    const int64_t heard = blockHeard_;
    int64_t stamp = heard;
    if (timeline_) {
        const int64_t error = heard - nextStamp_;
        if (error > kJump || (freshStream_ && error > 0)) {
            // A hole: silence up to the block's own time.
            silenceUntil(heard);
            stamp = std::max(heard, nextStamp_);
        } else {
            stamp = nextStamp_ + std::max(error / 8, -kMostBack);
        }
    }
    freshStream_ = false;
    blockFill_ = 0;
    emit(std::move(block_), blockFrames_, stamp);
}

void PulseRecordReader::emit(std::shared_ptr<std::vector<uint8_t>> data, int64_t frames, int64_t stamp) {
    timeline_ = true;
    nextStamp_ = stamp + nanos(frames);
    auto sample = media::SampleBuffer::createAudio(format_, std::move(data), frames,
                                                   media::Time::make(stamp, media::host::timescale));
    if (!sample) return;
    if (auto delegate = delegate_.lock()) delegate->captureOutput(sample, connection_);
}

// Silent blocks from where the stamps stand up to `end`.
void PulseRecordReader::silenceUntil(int64_t end) {
    while (nextStamp_ < end) {
        const int64_t frames = std::min(blockFrames_, std::max<int64_t>(1, framesIn(end - nextStamp_)));
        emit(std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(frames) * frameBytes_), frames,
             nextStamp_);
    }
}

// While no source records: the silent blocks whose time has passed.
void PulseRecordReader::silenceDue() {
    if (!timeline_) return;
    const int64_t due = media::host::nowNanos() - kSilenceLag;
    while (nextStamp_ + nanos(blockFrames_) <= due)
        emit(std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(blockFrames_) * frameBytes_),
             blockFrames_, nextStamp_);
}

}  // namespace

AudioCaptureSession::AudioCaptureSession()
    : connection_(makeCaptureConnection()), shared_(std::make_shared<Shared>()) {}

AudioCaptureSession::~AudioCaptureSession() { stopRunning(); }

bool AudioCaptureSession::setInput(const CaptureDevice& device) {
    if (device.mediaType != media::MediaType::audio || device.backend != DeviceBackend::pulse ||
        device.location.empty())
        return false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->sourceName = device.location;
        shared_->hasInput = true;
        ++shared_->inputGeneration;
    }
    shared_->wake();
    return true;
}

void AudioCaptureSession::removeInput() {
    stopRunning();
    std::lock_guard lock(shared_->mutex);
    shared_->hasInput = false;
    shared_->sourceName.clear();
    ++shared_->inputGeneration;
}

bool AudioCaptureSession::hasInput() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->hasInput;
}

bool AudioCaptureSession::setAudioSettings(const AudioSettings& settings) {
    if (settings.formatID != media::codec::linearPCM || settings.channels < 1 || settings.channels > 2 ||
        settings.sampleRate < 8000 || settings.sampleRate > 192000)
        return false;
    std::lock_guard lock(shared_->mutex);
    shared_->settings = settings;
    return true;
}

void AudioCaptureSession::setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate,
                                                  std::string queueLabel) {
    std::lock_guard lock(shared_->mutex);
    shared_->delegate = std::move(delegate);
    if (!queueLabel.empty()) shared_->queueLabel = std::move(queueLabel);
}

void AudioCaptureSession::setSourceLostHandler(LostHandler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->lost = std::move(handler);
}

bool AudioCaptureSession::startRunning() {
    std::thread ended;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->running.load()) return true;
        if (!shared_->hasInput) return false;
        ended = std::move(reader_);  // a reader that ended on its own
    }
    if (ended.joinable()) ended.join();
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->running.load()) return true;
        shared_->running.store(true);
        shared_->start = Start::pending;
        reader_ = std::thread([shared = shared_, connection = connection_] { PulseRecordReader(shared, connection).run(); });
    }
    Start start;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->started.wait_for(lock, kStartTimeout, [&] { return shared_->start != Start::pending; });
        start = shared_->start;
    }
    if (start == Start::recording) return true;
    if (start == Start::pending) log::error("microphone cannot be opened: the sound server did not answer");
    stopRunning();
    return false;
}

void AudioCaptureSession::stopRunning() {
    endCaptureThread(shared_->mutex, shared_->running, reader_, [this] {
        if (shared_->loop) pa_mainloop_wakeup(shared_->loop);
    });
}

bool AudioCaptureSession::isRunning() const { return shared_->running.load(); }

std::string AudioCaptureSession::recordingFrom() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->recordingFrom;
}

}  // namespace velorin::avfoundation
