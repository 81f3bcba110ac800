// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/PlayerAudioOutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdlib>
#include <algorithm>
#include <vector>

#include "platform/avfoundation/MovieSoundDecoder.h"
#include "platform/avfoundation/PlayerItem.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Feeds decoded sound to PulseAudio in small chunks and steers it by the item's playhead. run()
// opens the decoder, then the stream, and loops: on a new timeline epoch it flushes or moves the
// decoder, otherwise it measures the drift and waits, skips or writes. The playhead is only read
// here, never moved. The thread shares with its owner the two atomics and stopping_, which is
// guarded by mutex_.
constexpr int kRate = MovieSoundDecoder::kSampleRate;
constexpr int kChannels = MovieSoundDecoder::kChannels;
constexpr std::size_t kFrameBytes = sizeof(int16_t) * kChannels;
constexpr std::size_t kChunkFrames = kRate / 100;  // 10 ms a write
// The server's buffer: about 100 ms, playback starting with 20 ms in it.
constexpr uint32_t kBufferBytes = kRate / 10 * kFrameBytes;
constexpr uint32_t kStartBytes = kRate / 50 * kFrameBytes;
// Sound ahead of the pictures by more than this waits; behind by more than
// this skips forward. A jump of the playhead by more than kResync (a seek,
// a resume after a flush) moves the sound at once.
constexpr int64_t kAheadMicros = 30'000;
constexpr int64_t kBehindMicros = 60'000;
constexpr int64_t kResyncMicros = 60'000;

int64_t outputMicros(media::Time time) { return time.convertScale(1'000'000).value; }

// For example 10 000 µs give kRate / 100 frames, one chunk. The result is unsigned, so callers
// pass a distance that is not negative.
std::size_t framesFor(int64_t micros) { return static_cast<std::size_t>(micros * kRate / 1'000'000); }

// Closes the connection on whichever way run() returns, without draining what is still buffered.
struct Stream {
    pa_simple* handle = nullptr;
    ~Stream() {
        if (handle) pa_simple_free(handle);
    }
};

}  // namespace

std::unique_ptr<PlayerAudioOutput> PlayerAudioOutput::create(std::shared_ptr<PlayerItem> item) {
    if (!item) return nullptr;
    return std::unique_ptr<PlayerAudioOutput>(new PlayerAudioOutput(std::move(item)));
}

PlayerAudioOutput::PlayerAudioOutput(std::shared_ptr<PlayerItem> item) : item_(std::move(item)) {
    thread_ = std::thread([this] { run(); });
}

PlayerAudioOutput::~PlayerAudioOutput() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PlayerAudioOutput::pause(int64_t waitMicros) {
    std::unique_lock lock(mutex_);
    // A wait on the condition instead of a sleep, so the destructor's signal ends it at once.
    wake_.wait_for(lock, std::chrono::microseconds(waitMicros), [this] { return stopping_; });
    return !stopping_;
}

void PlayerAudioOutput::run() {
    const auto stopped = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    if (!item_->source()) {
        state_ = State::silent;
        return;
    }
    std::string error;
    auto decoder = MovieSoundDecoder::open(*item_->source(), stopped, &error);
    if (!decoder) {
        state_ = State::silent;
        return;
    }
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kRate;
    spec.channels = kChannels;
    pa_buffer_attr buffer{};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = kBufferBytes;
    // The server holds playback back until this much has been written, which guards against a gap
    // right at the start.
    buffer.prebuf = kStartBytes;
    buffer.minreq = static_cast<uint32_t>(kChunkFrames * kFrameBytes);
    buffer.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    Stream stream;
    stream.handle = pa_simple_new(nullptr, "Velorin", PA_STREAM_PLAYBACK, nullptr, "preview", &spec, nullptr, &buffer, &code);
    if (!stream.handle) {
        log::info(std::string("Movie sound cannot be played: ") + pa_strerror(code));
        state_ = State::silent;
        return;
    }
    state_ = State::playing;
    // From here the sound keeps its pace; the pictures follow as they can.
    item_->setSoundLeads(true);
    // Hands the lead back on each return after this point, a failed write included; otherwise the
    // item would go on treating a silent movie as led by its sound.
    struct Leading {
        PlayerItem& item;
        ~Leading() { item.setSoundLeads(false); }
    } leading{*item_};

    std::vector<int16_t> chunk(kChunkFrames * kChannels);
    // A value the count does not reach in practice, so the first turn handles the timeline as
    // changed and lines the decoder up with the playhead.
    uint64_t seenEpoch = ~uint64_t{0};
    bool flushed = true;  // nothing of ours in the server's buffer
    bool ended = false;
    while (!stopped()) {
        const double rate = item_->rate();
        const uint64_t epoch = item_->timelineEpoch();
        const int64_t playhead = outputMicros(item_->currentTime());
        if (epoch != seenEpoch) {
            seenEpoch = epoch;
            // A pause drops what is buffered; the resume then realigns the decoder even if the
            // distance is small, because the dropped sound was already decoded.
            if (rate <= 0 && !flushed) {
                pa_simple_flush(stream.handle, &code);
                flushed = true;
            }
            const int64_t next = decoder->positionMicros();
            if (rate > 0 && (flushed || std::llabs(next - playhead) > kResyncMicros)) {
                // Skipping only goes forward. With the decoder at 5 s, a playhead at 5.4 s skips
                // 0.4 s of sound, while one at 4 s or at 7 s needs a seek.
                if (playhead < next || playhead - next > 1'000'000) {
                    ended = !decoder->seek(playhead);
                } else {
                    decoder->skip(framesFor(playhead - next));
                    ended = false;
                }
            }
        }
        // `ended` does not finish the thread: it keeps looking every 10 ms, since a seek back can
        // start the sound again.
        if (rate <= 0 || ended) {
            if (!pause(10'000)) break;
            continue;
        }
        int64_t latency = static_cast<int64_t>(pa_simple_get_latency(stream.handle, &code));
        // PulseAudio reports an error as the largest unsigned value, which becomes -1 here and
        // counts as no latency.
        if (latency < 0 || latency > 10'000'000) latency = 0;
        // What is heard now is the decoder's position less what is still buffered: 2 000 000 - 100
        // 000 against a playhead of 1 880 000 gives 20 000 µs ahead, within the limits.
        const int64_t drift = decoder->positionMicros() - latency - playhead;
        drift_ = drift;
        if (drift > kAheadMicros) {
            // Aims at half the allowed lead but sleeps 20 ms at most, so a pause or seek is
            // noticed soon: a drift of 32 000 waits 17 000 µs, one of 50 000 waits 20 000.
            if (!pause(std::min<int64_t>(drift - kAheadMicros / 2, 20'000))) break;
            continue;
        }
        if (drift < -kBehindMicros) {
            if (decoder->skip(framesFor(-drift)) == 0) ended = true;
            continue;
        }
        const std::size_t frames = decoder->read(chunk.data(), kChunkFrames);
        if (frames == 0) {
            ended = true;  // the rest in the server's buffer plays out
            continue;
        }
        // Blocks while the server's buffer is full, which paces the loop during steady playback.
        if (pa_simple_write(stream.handle, chunk.data(), frames * kFrameBytes, &code) < 0) {
            log::error(std::string("Movie sound playback failed: ") + pa_strerror(code));
            state_ = State::silent;
            return;
        }
        flushed = false;
    }
}

}  // namespace velorin::avfoundation
