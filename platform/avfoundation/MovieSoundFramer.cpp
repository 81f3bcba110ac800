// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieSoundFramer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/MovieInput.h"

namespace velorin::avfoundation {

namespace {

// Sound that arrives after a gap (buffers dropped on the way) is placed at its
// time, the gap filled with silence up to this many seconds.
constexpr int kMaxSilenceSeconds = 10;
// The most the sound is sped up or slowed down to keep to its times, and the
// span over which a difference is eased out.
constexpr double kMaxStretch = 0.005;
constexpr int kEaseSeconds = 1;
// How quickly the measured difference follows each buffer's (a stamp's own
// jitter is not followed).
constexpr double kDriftSmoothing = 1.0 / 8;

}  // namespace

// Both sinks are called without a test for emptiness, so each must hold a function.
MovieSoundFramer::MovieSoundFramer(FrameSink frames, ErrorSink errors)
    : frames_(std::move(frames)), errors_(std::move(errors)) {}

MovieSoundFramer::~MovieSoundFramer() {
    av_frame_free(&frame_);
    // All channels share one allocation that starts at plane 0; the array of plane pointers is a
    // second one.
    if (converted_) av_freep(&converted_[0]);
    av_freep(&converted_);
    av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    avcodec_free_context(&codec_);
}

// Comes first, then `makeFifo`, then `push`: the later two read the channel layout and frame size
// of the opened encoder.
bool MovieSoundFramer::open(const AudioOutputSettings& settings, bool globalHeader, std::string* failure) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return false;
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = settings.sampleRate;
    av_channel_layout_default(&codec_->ch_layout, settings.channels);
    codec_->bit_rate = settings.bitRate;
    // One tick is one sample, which is why sample counts can be added to `nextPts_` and compared
    // with times directly.
    codec_->time_base = AVRational{1, settings.sampleRate};
    if (globalHeader) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(codec_, codec, nullptr);
    if (ret < 0) {
        if (failure) *failure = "cannot open the audio encoder: " + ffmpegErrorText(ret);
        return false;
    }
    return true;
}

bool MovieSoundFramer::makeFifo() {
    // Room for four encoder frames to begin with; `av_audio_fifo_write` enlarges the FIFO when
    // more comes.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, codec_->ch_layout.nb_channels, codec_->frame_size * 4);
    frame_ = av_frame_alloc();
    return fifo_ && frame_;
}

// Grows the scratch planes and never shrinks them. Growing loses what they held, so a caller
// reserves before it writes.
bool MovieSoundFramer::reserveConverted(int samples) {
    if (samples <= convertedCapacity_) return true;
    if (converted_) av_freep(&converted_[0]);
    av_freep(&converted_);
    // Zeroed before allocating, so that after a failure the next call does not take the freed
    // planes for usable ones.
    convertedCapacity_ = 0;
    if (av_samples_alloc_array_and_samples(&converted_, nullptr, codec_->ch_layout.nb_channels, samples,
                                           AV_SAMPLE_FMT_FLTP, 0) < 0)
        return false;
    convertedCapacity_ = samples;
    return true;
}

// Fits one buffer onto the track: the resampler is rebuilt if the format changed, the buffer's
// time is compared with the end of the sound queued so far, the difference is closed or eased, and
// the converted samples go into the FIFO. `time.timescale` must not be zero.
void MovieSoundFramer::push(const media::SampleBufferRef& sound, media::Time time) {
    const auto& asbd = sound->formatDescription()->audioDescription();
    // Whatever is not float is read as 16-bit integers.
    const bool isFloat = asbd.formatFlags & media::AudioStreamBasicDescription::isFloat;
    if (!resampler_ || resamplerRate_ != asbd.sampleRate || resamplerChannels_ != asbd.channelsPerFrame ||
        resamplerFloat_ != isFloat) {
        swr_free(&resampler_);
        AVChannelLayout in{};
        av_channel_layout_default(&in, static_cast<int>(asbd.channelsPerFrame));
        const int ret = swr_alloc_set_opts2(&resampler_, &codec_->ch_layout, AV_SAMPLE_FMT_FLTP, codec_->sample_rate,
                                            &in, isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16,
                                            static_cast<int>(asbd.sampleRate), 0, nullptr);
        av_channel_layout_uninit(&in);
        // Resampling even at equal rates, so that the pace can be eased.
        if (ret >= 0) av_opt_set_int(resampler_, "flags", SWR_FLAG_RESAMPLE, 0);
        if (ret < 0 || swr_init(resampler_) < 0) {
            // With no resampler left, the next buffer tries to make one again.
            swr_free(&resampler_);
            errors_("cannot convert the sound format");
            return;
        }
        resamplerRate_ = asbd.sampleRate;
        resamplerChannels_ = asbd.channelsPerFrame;
        resamplerFloat_ = isFloat;
    }
    // For example 900 at a timescale of 600 is 1.5 seconds, or 72000 samples at 48000 Hz.
    const int64_t at = av_rescale_q(time.value, AVRational{1, time.timescale}, codec_->time_base);
    const int rate = codec_->sample_rate;
    // The first buffer sets where the track's sound starts, so no silence is put before it.
    if (nextPts_ == INT64_MIN) nextPts_ = at;
    const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    // Where this buffer belongs against where it would fall after what came
    // before (still in the FIFO or in the resampler): > 0 later.
    const int64_t gap = at - (nextPts_ + av_audio_fifo_size(fifo_) + swr_get_delay(resampler_, rate));
    int64_t overlap = 0;
    // With `nextPts_` 48000, 500 samples in the FIFO and 20 in the resampler, the next sound would
    // fall at 48520. A buffer at 50000 leaves a gap of 1480, more than a 1024-sample frame, and
    // gets 1480 samples of silence.
    if (gap > frameSize) {
        drift_ = 0;
        // The limit also bounds the allocation and the casts to int: fewer than 480000 samples at
        // 48000 Hz.
        if (gap < int64_t(kMaxSilenceSeconds) * rate) {
            // Keep the sound on its timeline: silence where buffers went missing.
            if (!reserveConverted(int(gap))) return;
            av_samples_set_silence(converted_, 0, int(gap), codec_->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_), int(gap));
            samples_ += gap;
        }
    } else if (gap < -frameSize) {
        drift_ = 0;
        // A gap of -2000 drops 2000 samples from this buffer's start. If it yields fewer, all of
        // it goes and the next buffer is measured afresh.
        overlap = -gap;
    } else {
        // A steady gap of 80 samples moves the drift from 0 to 10, then to 18.75. At 48000 Hz the
        // correction is held to 240 samples either way, spread over 48000; a positive one
        // stretches the sound.
        drift_ += (double(gap) - drift_) * kDriftSmoothing;
        const int distance = kEaseSeconds * rate;
        const double most = kMaxStretch * distance;
        swr_set_compensation(resampler_, int(std::lround(std::clamp(drift_, -most, most))), distance);
    }
    const int inSamples = static_cast<int>(sound->numSamples());
    const int outSamples = swr_get_out_samples(resampler_, inSamples);
    if (outSamples <= 0) return;
    if (!reserveConverted(outSamples)) return;
    // Interleaved input is a single plane, whatever its channel count.
    const uint8_t* in[] = {sound->dataBuffer()->data()};
    const int got = swr_convert(resampler_, converted_, outSamples, in, inSamples);
    // What comes earlier than the sound before it ends overlaps it: that goes.
    const int skip = int(std::min<int64_t>(overlap, std::max(got, 0)));
    if (got > skip) {
        // The output is planar, so each channel's pointer moves on by the same number of samples.
        // The pointers in `converted_` stay put, as plane 0 is needed to free the memory.
        uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        const int channels = codec_->ch_layout.nb_channels;
        for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
            planes[c] = converted_[c] + std::size_t(skip) * sizeof(float);
        samples_ += av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), got - skip);
    }
    // A remainder shorter than a frame waits in the FIFO for the next buffer.
    drain(false);
}

void MovieSoundFramer::drain(bool all) {
    const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    if (all && resampler_) {
        // What the resampler still holds of the last buffer.
        const int held = int(swr_get_delay(resampler_, codec_->sample_rate)) + 16;
        if (reserveConverted(held)) {
            // Null input makes the resampler give out its tail.
            const int got = swr_convert(resampler_, converted_, held, nullptr, 0);
            if (got > 0) samples_ += av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_), got);
        }
    }
    const bool smallLast = codec_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    // From 2500 samples and frames of 1024, two frames go out and 452 samples stay. With `all`
    // these make a third frame, 452 long or padded to 1024.
    while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int available = av_audio_fifo_size(fifo_);
        const int take = std::min(available, frameSize);
        // The one frame is reused. Unreferencing clears its fields too, so format, rate, layout
        // and length are set again before a buffer is asked for.
        av_frame_unref(frame_);
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = codec_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        frame_->nb_samples = (take < frameSize && !smallLast) ? frameSize : take;
        // Nothing has been read from the FIFO yet, so its samples and `nextPts_` still agree.
        if (av_frame_get_buffer(frame_, 0) < 0) return;
        // A new buffer's contents are undefined; silence first leaves a padded frame quiet after
        // the `take` samples read into it.
        av_samples_set_silence(frame_->data, 0, frame_->nb_samples, codec_->ch_layout.nb_channels,
                               AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
        frame_->pts = nextPts_;
        // Padding counts as well, so the stamps follow on without a hole. `push` relies on this
        // being the time of the FIFO's first sample.
        nextPts_ += frame_->nb_samples;
        frames_(frame_);
    }
}

}  // namespace velorin::avfoundation
