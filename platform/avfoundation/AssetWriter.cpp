// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AssetWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/avfoundation/FileOutput.h"
#include "platform/avfoundation/MovieInput.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Frames waiting for the encoder. Small: a slow encoder makes the caller drop
// rather than pile up pictures.
constexpr std::size_t kVideoQueueLimit = 8;
constexpr std::size_t kAudioQueueLimit = 256;
// Sound that arrives after a gap (buffers dropped on the way) is placed at its
// time, the gap filled with silence up to this many seconds.
constexpr int kMaxSilenceSeconds = 10;
// A fragment begins at every video key frame and after a quarter of a second
// at the latest, so that a process that dies loses little more than what the
// encoder still held. The header waits for the first fragment so that it can
// carry the tracks' start offsets (the encoders' delay), as an unfragmented
// file's would.
constexpr const char* kFragmentFlags = "+frag_keyframe+empty_moov+delay_moov";
constexpr const char* kFragmentMicroseconds = "250000";
// How long packets of one track wait for the other's before they go to the
// file regardless.
constexpr int64_t kInterleaveMicroseconds = 500000;

int alignTo64(int n) { return (n + 63) & ~63; }

}  // namespace

// ---- VideoFrame ---------------------------------------------------------------

struct VideoFrame::Impl {
    AVFrame* frame = nullptr;
    ~Impl() { av_frame_free(&frame); }
};

VideoFrame::VideoFrame(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoFrame::~VideoFrame() = default;
uint8_t* VideoFrame::data(int plane) const { return impl_->frame->data[plane]; }
int VideoFrame::stride(int plane) const { return impl_->frame->linesize[plane]; }
int VideoFrame::width() const { return impl_->frame->width; }
int VideoFrame::height() const { return impl_->frame->height; }

// ---- AssetWriter --------------------------------------------------------------

struct AssetWriter::Impl {
    struct Job {
        enum Kind { video, audio, finish };
        explicit Job(Kind k = finish) : kind(k) {}
        Kind kind;
        AVFrame* frame = nullptr;
        media::SampleBufferRef sound;
        media::Time time;
    };

    std::string path;
    FileType type = FileType::mpeg4;
    FileOutput output;
    AVFormatContext* format = nullptr;

    bool wantsVideo = false, wantsAudio = false;
    VideoOutputSettings videoSettings;
    AudioOutputSettings audioSettings;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = nullptr;

    // Video frames come from a pool of whole-picture blocks.
    AVBufferPool* framePool = nullptr;
    int lumaStride = 0, chromaStride = 0, lumaSize = 0, chromaSize = 0;

    // Sound: resampled into a FIFO, cut into encoder frames.
    SwrContext* resampler = nullptr;
    double resamplerRate = 0;
    uint32_t resamplerChannels = 0;
    bool resamplerFloat = false;
    AVAudioFifo* fifo = nullptr;
    AVFrame* soundFrame = nullptr;
    uint8_t** converted = nullptr;
    int convertedCapacity = 0;
    int64_t nextSoundPts = AV_NOPTS_VALUE;

    // Queue between the appending threads and the worker.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::size_t pendingVideo = 0, pendingAudio = 0;
    WriterStatus status = WriterStatus::unknown;
    std::string error;
    bool finishing = false;
    std::thread worker;
    bool headerWritten = false;  // guarded by `mutex`

    // The worker's alone while it runs, then the finishing thread's.
    bool broken = false;      // a write failed: nothing more goes to the file
    int64_t headerEnd = 0;  // bytes on disk before the first fragment
    int64_t wholeEnd = 0;   // bytes on disk up to the last whole fragment

    std::mutex finishMutex;
    bool finished = false;
    bool finishResult = false;

    ~Impl() {
        for (auto& job : jobs) av_frame_free(&job.frame);
        av_frame_free(&soundFrame);
        if (converted) av_freep(&converted[0]);
        av_freep(&converted);
        av_audio_fifo_free(fifo);
        swr_free(&resampler);
        av_buffer_pool_uninit(&framePool);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_free_context(format);
    }

    void fail(const std::string& text) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
        status = WriterStatus::failed;
    }
    // The file cannot take more: the writer fails with the cause.
    void failWrite(const std::string& text) {
        broken = true;
        fail(text);
    }
    // Puts what the muxer gave out on disk. The muxer hands a fragment over
    // in one go, so the end of the file after a write is a fragment's end.
    bool commit();
    // The header waits for both tracks; a recording without sound (no
    // microphone) is put on disk after its first second all the same.
    void putHeaderOnDisk();
    void noteError(const std::string& text) {
        log::error(text);
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
    }

    bool openVideo();
    bool openAudio();
    void run();
    void write(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void pushSound(const media::SampleBufferRef& sound, media::Time time);
    bool reserveConverted(int samples);
    void drainSound(bool all);
    bool close();
};

AssetWriter::AssetWriter() : impl_(std::make_unique<Impl>()) {}

AssetWriter::~AssetWriter() { finishWriting(); }

std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, FileType type, std::string* error,
                                                 bool* nameTaken) {
    if (nameTaken) *nameTaken = false;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });  // the encoders' statistics are noise
    std::unique_ptr<AssetWriter> writer(new AssetWriter());
    auto& d = *writer->impl_;
    d.path = path;
    d.type = type;
    int code = 0;
    if (!d.output.open(path, &code)) {
        if (nameTaken) *nameTaken = code == EEXIST;
        if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(code);
        return nullptr;
    }
    const char* name = type == FileType::quickTimeMovie ? "mov" : "mp4";
    if (avformat_alloc_output_context2(&d.format, nullptr, name, nullptr) < 0 || !d.format) {
        if (error) *error = std::string("no muxer ") + name;
        d.output.discard();
        return nullptr;
    }
    d.format->pb = d.output.context();
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    d.format->max_interleave_delta = kInterleaveMicroseconds;
    d.packet = av_packet_alloc();
    return writer;
}

bool AssetWriter::addVideoInput(const VideoOutputSettings& settings) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != WriterStatus::unknown || impl_->wantsVideo) return false;
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.expectedFrameRate <= 0 || settings.averageBitRate <= 0)
        return false;
    if (!avcodec_find_encoder_by_name("libx264") && !avcodec_find_encoder(AV_CODEC_ID_H264)) return false;
    impl_->videoSettings = settings;
    impl_->wantsVideo = true;
    return true;
}

bool AssetWriter::addAudioInput(const AudioOutputSettings& settings) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != WriterStatus::unknown || impl_->wantsAudio) return false;
    if (settings.sampleRate <= 0 || settings.channels < 1 || settings.channels > 2) return false;
    if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) return false;
    impl_->audioSettings = settings;
    impl_->wantsAudio = true;
    return true;
}

bool AssetWriter::Impl::openVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    video = avcodec_alloc_context3(codec);
    if (!video) return false;
    const auto& s = videoSettings;
    video->width = s.width;
    video->height = s.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, s.expectedFrameRate};
    video->framerate = AVRational{s.expectedFrameRate, 1};
    video->bit_rate = s.averageBitRate;
    // A one-second buffer keeps short spans near the average too.
    video->rc_max_rate = s.averageBitRate;
    video->rc_buffer_size = static_cast<int>(std::min<int64_t>(s.averageBitRate, INT32_MAX));
    video->gop_size = s.maxKeyFrameInterval;
    video->keyint_min = 1;
    // A few threads keep 1080p25 in real time on two cores without crowding a
    // busy machine with one encoder thread per core and a half.
    video->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // The pictures are converted with the BT.601 matrix into video range.
    video->colorspace = AVCOL_SPC_SMPTE170M;
    video->color_range = AVCOL_RANGE_MPEG;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset.c_str(), 0);
    av_dict_set(&options, "profile", s.profile.c_str(), 0);
    const int ret = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        fail("cannot open the video encoder: " + ffmpegErrorText(ret));
        return false;
    }
    videoStream = avformat_new_stream(format, nullptr);
    if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video) < 0) return false;
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;

    lumaStride = alignTo64(s.width);
    chromaStride = alignTo64((s.width + 1) / 2);
    lumaSize = lumaStride * s.height;
    chromaSize = chromaStride * ((s.height + 1) / 2);
    framePool = av_buffer_pool_init(static_cast<size_t>(lumaSize + 2 * chromaSize + 64), av_buffer_allocz);
    return framePool != nullptr;
}

bool AssetWriter::Impl::openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    audio = avcodec_alloc_context3(codec);
    if (!audio) return false;
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = audioSettings.sampleRate;
    av_channel_layout_default(&audio->ch_layout, audioSettings.channels);
    audio->bit_rate = audioSettings.bitRate;
    audio->time_base = AVRational{1, audioSettings.sampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int ret = avcodec_open2(audio, codec, nullptr);
    if (ret < 0) {
        fail("cannot open the audio encoder: " + ffmpegErrorText(ret));
        return false;
    }
    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio) < 0) return false;
    audioStream->time_base = audio->time_base;
    fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, audioSettings.channels, audio->frame_size * 4);
    soundFrame = av_frame_alloc();
    return fifo && soundFrame;
}

bool AssetWriter::startWriting() {
    auto& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (d.status != WriterStatus::unknown || d.finishing) return false;
    }
    if ((d.wantsVideo && !d.openVideo()) || (d.wantsAudio && !d.openAudio())) {
        d.fail("cannot set up the encoders");
        return false;
    }
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", kFragmentFlags, 0);
    av_dict_set(&muxOptions, "frag_duration", kFragmentMicroseconds, 0);
    const int ret = avformat_write_header(d.format, &muxOptions);
    av_dict_free(&muxOptions);
    if (ret < 0) {
        d.fail("cannot write the file header: " + ffmpegErrorText(ret));
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        d.headerWritten = true;
    }
    if (!d.commit()) return false;
    d.headerEnd = d.wholeEnd;
    {
        std::lock_guard lock(d.mutex);
        d.status = WriterStatus::writing;
    }
    d.worker = std::thread([&d] { d.run(); });
    return true;
}

WriterStatus AssetWriter::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

std::string AssetWriter::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

const std::string& AssetWriter::path() const { return impl_->path; }

bool AssetWriter::isReadyForMoreVideo() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status == WriterStatus::writing && !impl_->finishing && impl_->video &&
           impl_->pendingVideo < kVideoQueueLimit;
}

bool AssetWriter::isReadyForMoreAudio() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status == WriterStatus::writing && !impl_->finishing && impl_->audio &&
           impl_->pendingAudio < kAudioQueueLimit;
}

std::unique_ptr<VideoFrame> AssetWriter::makeVideoFrame() {
    auto& d = *impl_;
    if (!isReadyForMoreVideo()) return nullptr;
    auto impl = std::make_unique<VideoFrame::Impl>();
    impl->frame = av_frame_alloc();
    if (!impl->frame) return nullptr;
    AVFrame* f = impl->frame;
    f->buf[0] = av_buffer_pool_get(d.framePool);
    if (!f->buf[0]) return nullptr;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = d.videoSettings.width;
    f->height = d.videoSettings.height;
    f->data[0] = f->buf[0]->data;
    f->data[1] = f->data[0] + d.lumaSize;
    f->data[2] = f->data[1] + d.chromaSize;
    f->linesize[0] = d.lumaStride;
    f->linesize[1] = d.chromaStride;
    f->linesize[2] = d.chromaStride;
    f->colorspace = d.video->colorspace;
    f->color_range = d.video->color_range;
    f->color_primaries = d.video->color_primaries;
    f->color_trc = d.video->color_trc;
    return std::unique_ptr<VideoFrame>(new VideoFrame(std::move(impl)));
}

bool AssetWriter::appendVideoFrame(std::unique_ptr<VideoFrame> frame, media::Time presentationTime) {
    auto& d = *impl_;
    if (!frame || !presentationTime.isValid()) return false;
    std::lock_guard lock(d.mutex);
    if (d.status != WriterStatus::writing || d.finishing || d.pendingVideo >= kVideoQueueLimit) return false;
    Impl::Job job(Impl::Job::video);
    job.frame = frame->impl_->frame;
    frame->impl_->frame = nullptr;
    job.time = presentationTime;
    d.jobs.push_back(std::move(job));
    ++d.pendingVideo;
    d.wake.notify_one();
    return true;
}

bool AssetWriter::appendAudio(const media::SampleBufferRef& sampleBuffer, media::Time presentationTime) {
    auto& d = *impl_;
    if (!sampleBuffer || !sampleBuffer->dataBuffer() || !sampleBuffer->formatDescription() ||
        sampleBuffer->formatDescription()->mediaType() != media::MediaType::audio || !presentationTime.isValid())
        return false;
    const auto& asbd = sampleBuffer->formatDescription()->audioDescription();
    const bool isFloat = asbd.formatFlags & media::AudioStreamBasicDescription::isFloat;
    if (asbd.formatID != media::codec::linearPCM || (asbd.formatFlags & media::AudioStreamBasicDescription::isNonInterleaved) ||
        asbd.sampleRate < 1000 || asbd.sampleRate > 384000 || asbd.channelsPerFrame < 1 || asbd.channelsPerFrame > 8 ||
        asbd.bitsPerChannel != (isFloat ? 32u : 16u) || asbd.bytesPerFrame != asbd.channelsPerFrame * asbd.bitsPerChannel / 8 ||
        sampleBuffer->dataBuffer()->size() < static_cast<std::size_t>(sampleBuffer->numSamples()) * asbd.bytesPerFrame)
        return false;
    std::lock_guard lock(d.mutex);
    if (d.status != WriterStatus::writing || d.finishing || !d.audio || d.pendingAudio >= kAudioQueueLimit) return false;
    Impl::Job job(Impl::Job::audio);
    job.sound = sampleBuffer;
    job.time = presentationTime;
    d.jobs.push_back(std::move(job));
    ++d.pendingAudio;
    d.wake.notify_one();
    return true;
}

bool AssetWriter::Impl::commit() {
    AVIOContext* pb = format->pb;
    avio_flush(pb);
    if (pb->error < 0) {
        failWrite("cannot write to " + path + ": " + ffmpegErrorText(pb->error));
        return false;
    }
    const int64_t end = avio_tell(pb);
    if (end == wholeEnd) return true;
    wholeEnd = end;
    if (output.removed()) {
        failWrite(path + " was removed while it was being written");
        return false;
    }
    return true;
}

void AssetWriter::Impl::putHeaderOnDisk() {
    if (broken || wholeEnd > headerEnd) return;
    const int ret = av_write_frame(format, nullptr);  // ends the fragment, header first
    if (ret < 0) failWrite("cannot write to " + path + ": " + ffmpegErrorText(ret));
    else commit();
}

void AssetWriter::Impl::write(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (broken) return;
    int ret = avcodec_send_frame(codec, frame);
    if (ret < 0 && ret != AVERROR_EOF) {
        noteError("encoder refused a frame: " + ffmpegErrorText(ret));
        return;
    }
    for (;;) {
        ret = avcodec_receive_packet(codec, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) {
            noteError("encoder failed: " + ffmpegErrorText(ret));
            return;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        ret = av_interleaved_write_frame(format, packet);
        if (ret < 0) {
            av_packet_unref(packet);
            failWrite("cannot write to " + path + ": " + ffmpegErrorText(ret));
            return;
        }
        if (!commit()) return;
    }
}

bool AssetWriter::Impl::reserveConverted(int samples) {
    if (samples <= convertedCapacity) return true;
    if (converted) av_freep(&converted[0]);
    av_freep(&converted);
    convertedCapacity = 0;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, audio->ch_layout.nb_channels, samples,
                                           AV_SAMPLE_FMT_FLTP, 0) < 0)
        return false;
    convertedCapacity = samples;
    return true;
}

void AssetWriter::Impl::pushSound(const media::SampleBufferRef& sound, media::Time time) {
    const auto& asbd = sound->formatDescription()->audioDescription();
    const bool isFloat = asbd.formatFlags & media::AudioStreamBasicDescription::isFloat;
    if (!resampler || resamplerRate != asbd.sampleRate || resamplerChannels != asbd.channelsPerFrame ||
        resamplerFloat != isFloat) {
        swr_free(&resampler);
        AVChannelLayout in{};
        av_channel_layout_default(&in, static_cast<int>(asbd.channelsPerFrame));
        const int ret = swr_alloc_set_opts2(&resampler, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, audio->sample_rate, &in,
                                            isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16,
                                            static_cast<int>(asbd.sampleRate), 0, nullptr);
        av_channel_layout_uninit(&in);
        if (ret < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            noteError("cannot convert the sound format");
            return;
        }
        resamplerRate = asbd.sampleRate;
        resamplerChannels = asbd.channelsPerFrame;
        resamplerFloat = isFloat;
    }
    const int64_t at = av_rescale_q(time.value, AVRational{1, time.timescale}, audio->time_base);
    if (nextSoundPts == AV_NOPTS_VALUE) nextSoundPts = at;
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    const int64_t gap = at - (nextSoundPts + av_audio_fifo_size(fifo));
    if (gap > frameSize && gap < int64_t(kMaxSilenceSeconds) * audio->sample_rate) {
        // Keep the sound on its timeline: silence where buffers went missing.
        if (!reserveConverted(int(gap))) return;
        av_samples_set_silence(converted, 0, int(gap), audio->ch_layout.nb_channels, AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), int(gap));
    }
    const int inSamples = static_cast<int>(sound->numSamples());
    const int outSamples = swr_get_out_samples(resampler, inSamples);
    if (outSamples <= 0) return;
    if (!reserveConverted(outSamples)) return;
    const uint8_t* in[] = {sound->dataBuffer()->data()};
    const int got = swr_convert(resampler, converted, outSamples, in, inSamples);
    if (got > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), got);
    drainSound(false);
}

void AssetWriter::Impl::drainSound(bool all) {
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    const bool smallLast = audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
        const int available = av_audio_fifo_size(fifo);
        const int take = std::min(available, frameSize);
        av_frame_unref(soundFrame);
        soundFrame->format = AV_SAMPLE_FMT_FLTP;
        soundFrame->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&soundFrame->ch_layout, &audio->ch_layout);
        soundFrame->nb_samples = (take < frameSize && !smallLast) ? frameSize : take;
        if (av_frame_get_buffer(soundFrame, 0) < 0) return;
        av_samples_set_silence(soundFrame->data, 0, soundFrame->nb_samples, audio->ch_layout.nb_channels,
                               AV_SAMPLE_FMT_FLTP);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(soundFrame->data), take);
        soundFrame->pts = nextSoundPts;
        nextSoundPts += soundFrame->nb_samples;
        write(audio, audioStream, soundFrame);
    }
}

void AssetWriter::Impl::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !jobs.empty(); });
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job.kind == Job::video) {
            job.frame->pts = av_rescale_q(job.time.value, AVRational{1, job.time.timescale}, video->time_base);
            write(video, videoStream, job.frame);
            if (job.frame->pts >= video->time_base.den / video->time_base.num) putHeaderOnDisk();
            av_frame_free(&job.frame);
            std::lock_guard lock(mutex);
            --pendingVideo;
        } else if (job.kind == Job::audio) {
            if (!broken) pushSound(job.sound, job.time);
            job.sound.reset();
            std::lock_guard lock(mutex);
            --pendingAudio;
        } else {
            return;
        }
    }
}

bool AssetWriter::Impl::close() {
    if (audio && !broken) {
        drainSound(true);
        write(audio, audioStream, nullptr);
    }
    if (video) write(video, videoStream, nullptr);
    if (!broken) {
        const int ret = av_write_trailer(format);
        format->pb = nullptr;
        if (ret >= 0) {
            const bool closed = output.close();
            if (!closed) noteError("cannot write to " + path);
            return closed;
        }
        failWrite("cannot finish " + path + ": " + ffmpegErrorText(ret));
    }
    format->pb = nullptr;
    // Keep what was whole on disk; a file that holds no fragment yet would
    // only be a name without a movie.
    if (wholeEnd <= headerEnd) output.discard();
    else output.closeAt(wholeEnd);
    return false;
}

bool AssetWriter::finishWriting() {
    auto& d = *impl_;
    std::lock_guard once(d.finishMutex);
    if (d.finished) return d.finishResult;
    d.finished = true;
    bool started = false;
    {
        std::lock_guard lock(d.mutex);
        d.finishing = true;
        started = d.headerWritten;
        if (started) {
            d.jobs.push_back(Impl::Job(Impl::Job::finish));
            d.wake.notify_one();
        }
    }
    if (!started) {
        // Nothing was ever written: leave no empty file behind.
        d.output.discard();
        std::lock_guard lock(d.mutex);
        if (d.error.empty()) d.error = "the writer never started writing";
        d.status = WriterStatus::failed;
        d.finishResult = false;
        return false;
    }
    if (d.worker.joinable()) d.worker.join();
    const bool ok = d.close();
    std::lock_guard lock(d.mutex);
    d.status = ok ? WriterStatus::completed : WriterStatus::failed;
    if (!ok && d.error.empty()) d.error = "cannot finish " + d.path;
    d.finishResult = ok;
    return ok;
}

}  // namespace velorin::avfoundation
