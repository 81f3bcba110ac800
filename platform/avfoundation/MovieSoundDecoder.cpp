// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieSoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/avfoundation/MovieInput.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Turns a movie's sound track into a queue of fixed-rate stereo samples with a known time. `read`
// and `skip` both go through `take`, which has `decodeMore` feed packets to the codec until enough
// frames are pending; `convert` resamples each decoded frame into the queue. `pendingMicros` is
// the time of the queue's front and moves on whenever frames leave it. `seek` empties the queue
// and sets a target, and `dropBeforeTarget` then discards the sound decoded ahead of it. No lock
// guards this state, so calls on one decoder must not overlap.
constexpr int64_t kSoundMicroseconds = 1'000'000;
// Decoded sound held ahead at most, in frames (a packet's worth is far less).
constexpr std::size_t kMaxBuffered = MovieSoundDecoder::kSampleRate * 2;

// Rounds down: 48000 frames give 1000000 microseconds, 1024 frames give 21333.
int64_t framesToMicros(int64_t frames) { return frames * kSoundMicroseconds / MovieSoundDecoder::kSampleRate; }

}  // namespace

// FFmpeg keeps the address of `interrupted`, so an Impl must not move once its input is open; the
// `unique_ptr` holding it may.
struct MovieSoundDecoder::Impl {
    std::function<bool()> interrupted;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t originMicros = 0;  // the picture timeline's zero on the container's clock
    std::deque<int16_t> pending;  // decoded, interleaved
    std::vector<int16_t> converted;  // one frame's resampler output; its capacity only grows
    int64_t pendingMicros = 0;    // time of pending.front()
    bool positioned = false;      // pendingMicros is known
    // Once set, `decodeMore` gives nothing more until a seek clears it.
    bool ended = false;
    // The container has no more packets, though the codec may still hold frames.
    bool drained = false;
    int64_t dropUntilMicros = INT64_MIN;  // after a seek: frames before this are skipped

    // Each of these calls accepts a null pointer, so an Impl that `openInput` left half built is
    // cleaned up here too. `interrupted` is destroyed after this body, and so outlives the context
    // that points to it.
    ~Impl() {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        return false;
    }

    bool openInput(const MediaSource& source, std::string* error) {
        format = openMovieInput(source, &interrupted, error);
        if (!format) return false;
        // The pictures' timeline starts at the video track's first picture.
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // A first picture stamped 3000 in a 1/90000 time base makes the origin 33333 microseconds.
        // Without a video track or a start time the origin stays 0.
        if (video >= 0 && format->streams[video]->start_time != AV_NOPTS_VALUE)
            originMicros = av_rescale_q(format->streams[video]->start_time, format->streams[video]->time_base,
                                        AVRational{1, static_cast<int>(kSoundMicroseconds)});
        codec = openTrackDecoder(format, AVMEDIA_TYPE_AUDIO, 0, &streamIndex, error);
        if (!codec) return false;
        timeBase = format->streams[streamIndex]->time_base;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) return fail(error, "no memory");
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        const int rc = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kSampleRate, &codec->ch_layout,
                                 codec->sample_fmt, codec->sample_rate, 0, nullptr);
        if (rc < 0 || swr_init(resampler) < 0) return fail(error, "the sound cannot be converted");
        return true;
    }

    // Decodes until more frames are pending; false at the end.
    bool decodeMore() {
        while (!ended) {
            // Frames are asked for before a packet is sent, as one packet can yield several.
            // EAGAIN means the codec wants more input.
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                convert();
                av_frame_unref(frame);
                // True means a frame was decoded, not that sound was added: it may all have been
                // dropped, so `take` checks the queue again.
                return true;
            }
            if (rc == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) {
                log::error("Movie sound decoding failed: " + ffmpegErrorText(rc));
                ended = true;
                break;
            }
            if (drained) {
                ended = true;
                break;
            }
            rc = av_read_frame(format, packet);
            // Any read error, an interruption included, is taken as the end. The null packet makes
            // the codec give out the frames it still holds before it answers EOF.
            if (rc < 0) {
                drained = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // A packet the codec refuses is passed over, and the loop reads the next one.
            if (packet->stream_index == streamIndex) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
        return false;
    }

    void convert() {
        const int64_t pts = frame->best_effort_timestamp;
        // Only the first stamp after opening or seeking sets the time; later times follow from the
        // frames taken. With an origin of 33333, a stamp of 96000 in a 1/48000 time base gives
        // 2000000 - 33333 = 1966667.
        if (!positioned && pts != AV_NOPTS_VALUE) {
            pendingMicros = av_rescale_q(pts, timeBase, AVRational{1, static_cast<int>(kSoundMicroseconds)}) - originMicros;
            positioned = true;
        }
        // An upper bound that counts what the resampler already holds; `got` is the real number.
        const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
        if (capacity <= 0) return;
        converted.resize(static_cast<std::size_t>(capacity) * kChannels);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const int got = swr_convert(resampler, planes, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
        if (got <= 0) return;
        pending.insert(pending.end(), converted.begin(),
                       converted.begin() + static_cast<std::ptrdiff_t>(got) * kChannels);
        if (!positioned) positioned = true;  // no time stamp: counted from where we are
        dropBeforeTarget();
    }

    void dropBeforeTarget() {
        if (dropUntilMicros == INT64_MIN) return;
        // Target 1000000 and a 1024-frame piece at 990000: 10000 microseconds behind, so 480
        // frames go, 544 stay and the front is at 1000000.
        const int64_t behind = dropUntilMicros - pendingMicros;
        if (behind <= 0) {
            dropUntilMicros = INT64_MIN;
            return;
        }
        const std::size_t frames = std::min<std::size_t>(pending.size() / kChannels,
                                                         static_cast<std::size_t>(behind * kSampleRate / kSoundMicroseconds));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * kChannels));
        pendingMicros += framesToMicros(static_cast<int64_t>(frames));
        // If the whole piece lay before the target the queue is empty now, and the target stays
        // set for the next piece.
        if (!pending.empty()) dropUntilMicros = INT64_MIN;
    }

    std::size_t take(int16_t* samples, std::size_t frames) {
        // A request above `kMaxBuffered` can come back short before the end: asked for 200000
        // frames, the loop stops once 96000 or more are held.
        while (pending.size() / kChannels < frames && pending.size() / kChannels < kMaxBuffered && decodeMore()) {
        }
        const std::size_t n = std::min(frames, pending.size() / kChannels);
        // `skip` passes null: the frames leave the queue and move the time on without being
        // copied.
        if (samples) std::copy_n(pending.begin(), n * kChannels, samples);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
        pendingMicros += framesToMicros(static_cast<int64_t>(n));
        return n;
    }
};

MovieSoundDecoder::MovieSoundDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieSoundDecoder::~MovieSoundDecoder() = default;

std::unique_ptr<MovieSoundDecoder> MovieSoundDecoder::open(const MediaSource& source, std::function<bool()> interrupted,
                                                           std::string* error) {
    codec::installFFmpegLogBridge();
    auto impl = std::make_unique<Impl>();
    // Must be set before `openInput`, which hands its address to FFmpeg.
    impl->interrupted = std::move(interrupted);
    if (!impl->openInput(source, error)) return nullptr;
    return std::unique_ptr<MovieSoundDecoder>(new MovieSoundDecoder(std::move(impl)));
}

std::size_t MovieSoundDecoder::read(int16_t* samples, std::size_t frames) { return impl_->take(samples, frames); }

std::size_t MovieSoundDecoder::skip(std::size_t frames) { return impl_->take(nullptr, frames); }

// After a seek this is the target itself until the first decoded frame brings its own stamp.
int64_t MovieSoundDecoder::positionMicros() const { return impl_->pendingMicros; }

bool MovieSoundDecoder::seek(int64_t micros) {
    Impl& d = *impl_;
    const int64_t target = std::max<int64_t>(0, micros);
    // Back to the container's clock, the reverse of `convert`: 1966667 + 33333 is 2000000
    // microseconds, or 96000 in a 1/48000 time base.
    const int64_t ts = av_rescale_q(target + d.originMicros, AVRational{1, static_cast<int>(kSoundMicroseconds)}, d.timeBase);
    // Seeking backward lands at or before the target, so that the frames up to it can be decoded
    // and dropped. If it fails, the queue and its time are left as they were.
    if (av_seek_frame(d.format, d.streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // This also ends the codec's draining, so a seek works after the end of the track was reached.
    avcodec_flush_buffers(d.codec);
    // Initialising again clears the samples the resampler kept from the old place.
    swr_init(d.resampler);
    d.pending.clear();
    // Lets the next stamp set the true time; the target stands in until then.
    d.positioned = false;
    d.ended = false;
    d.drained = false;
    d.pendingMicros = target;
    d.dropUntilMicros = target;
    return true;
}

}  // namespace velorin::avfoundation
