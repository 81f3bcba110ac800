// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AssetWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>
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
#include "platform/avfoundation/MovieHeader.h"
#include "platform/avfoundation/MovieInput.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/files/ByteOrder.h"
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
constexpr int64_t kFragmentMicroseconds = 250000;
// The muxer writes its header with the first fragment only once every track
// has a packet. A picture that long without sound is put on disk regardless
// (the sound, if any comes, joins later); one whose sound is already under
// way waits up to twice that for the sound's first packet.
constexpr int64_t kSoundWaitMicroseconds = 2 * kFragmentMicroseconds;
// The encoder's settings that hold pictures back: no B-frames (reordering),
// no look-ahead (ten pictures at this preset) and no macroblock tree, which
// needs the look-ahead. With frame threads it still holds one picture a
// thread; that stays, as it is what keeps 1080p and 4K in real time.
constexpr const char* kPromptEncoding = "sync-lookahead=0";

int alignTo64(int n) { return (n + 63) & ~63; }

// FFmpeg's own complaints go to the log with the rest; its statistics and
// notes (below errors) are noise.
void routeFfmpegLog() {
    av_log_set_level(AV_LOG_ERROR);
    codec::installFFmpegLogBridge();
}

// The system's words for a failed write, from FFmpeg's error code.
std::string writeReason(int code) {
    return code < 0 && code > -4096 && AVUNERROR(code) > 0 ? std::strerror(AVUNERROR(code)) : ffmpegErrorText(code);
}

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
    // Where a track's packets reach, in its stream's time base.
    struct Span {
        int64_t first = AV_NOPTS_VALUE;
        int64_t end = AV_NOPTS_VALUE;
        int64_t length() const { return first == AV_NOPTS_VALUE ? 0 : end - first; }
    };

    std::string requestedPath;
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
    std::string error, reason;
    bool finishing = false;
    std::thread worker;
    bool headerWritten = false;  // guarded by `mutex`
    std::string path;            // guarded by `mutex`
    bool named = false;          // guarded by `mutex`

    // The worker's alone while it runs, then the finishing thread's.
    bool broken = false;    // a write failed: nothing more goes to the file
    int64_t wholeEnd = 0;   // bytes on disk up to the last whole fragment
    bool whole = false;     // a fragment with a picture is on disk
    // The header as the muxer wrote it with the first fragment (it never
    // writes it again), read back once and mended from here on.
    std::optional<MovieHeader> header;
    int64_t headerAt = 0;
    Span given[2];          // what went to the muxer, video and sound
    Span onDisk[2];         // what of it is in whole fragments on disk
    bool soundCame = false;
    bool gone = false;      // the named file was removed before the finish
    int64_t soundSamples = 0;  // put into the sound's FIFO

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

    void fail(const std::string& text, const std::string& why = {}) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
        if (reason.empty()) reason = why.empty() ? text : why;
        status = WriterStatus::failed;
    }
    // The file cannot take more: the writer fails with the cause.
    void failWrite(int code) {
        broken = true;
        fail("cannot write to " + outputPath() + ": " + writeReason(code), writeReason(code));
    }
    std::string outputPath() const {
        std::lock_guard lock(mutex);
        return path;
    }
    void noteError(const std::string& text) {
        log::error(text);
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
    }

    bool openVideo();
    bool openAudio();
    void run();
    // Hands a packet or a flush (null) to the muxer, then commits.
    bool mux(AVPacket* packet);
    void write(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    // Puts what the muxer gave out on disk. The muxer hands a fragment over
    // in one go, so the end of the file after a write is a fragment's end;
    // `before` is what the muxer had been given until then.
    bool commit(const Span (&before)[2]);
    // The first fragment when the muxer would go on waiting for sound.
    void firstFragmentWithoutSound();
    // Once the file holds a fragment (its first picture): reads the header
    // back, gives it its gapless note and names the file.
    void publishWhenWhole();
    // The header mended in place: durations of what is on disk, the note.
    void mendHeader(bool final);
    // What a failed write left after the last whole fragment goes: cut off,
    // or where the cut fails, covered by a free box that readers skip.
    void dropTail();
    int streamOf(const AVStream* stream) const { return stream == videoStream ? 0 : 1; }
    void pushSound(const media::SampleBufferRef& sound, media::Time time);
    bool reserveConverted(int samples);
    void drainSound(bool all);
    bool close();
};

AssetWriter::AssetWriter() : impl_(std::make_unique<Impl>()) {}

AssetWriter::~AssetWriter() { finishWriting(); }

std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, FileType type, std::string* error) {
    static std::once_flag quiet;
    std::call_once(quiet, routeFfmpegLog);
    std::unique_ptr<AssetWriter> writer(new AssetWriter());
    auto& d = *writer->impl_;
    d.requestedPath = path;
    d.type = type;
    int code = 0;
    if (!d.output.open(path, &code)) {
        if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(code);
        return nullptr;
    }
    d.path = d.output.path();
    d.named = d.output.published();
    const bool quickTime = type == FileType::quickTimeMovie;
    if (avformat_alloc_output_context2(&d.format, nullptr, quickTime ? "mov" : "mp4", nullptr) < 0 || !d.format) {
        if (error) *error = std::string("no muxer ") + (quickTime ? "mov" : "mp4");
        d.output.discard();
        return nullptr;
    }
    d.format->pb = d.output.context();
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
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
    video->max_b_frames = 0;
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
    av_dict_set(&options, "rc-lookahead", "0", 0);
    av_dict_set(&options, "mbtree", "0", 0);
    av_dict_set(&options, "x264-params", kPromptEncoding, 0);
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
    // The room for the sound's gapless note, filled in before the file is named.
    if (d.audio)
        av_dict_set(&d.format->metadata, "keywords",
                    MovieHeader::reservedText(d.type == FileType::quickTimeMovie).c_str(), 0);
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", kFragmentFlags, 0);
    av_dict_set_int(&muxOptions, "frag_duration", kFragmentMicroseconds, 0);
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
    if (!d.commit(d.given)) return false;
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

std::string AssetWriter::reason() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->reason;
}

std::string AssetWriter::path() const { return impl_->outputPath(); }

bool AssetWriter::hasFile() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->named;
}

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


bool AssetWriter::Impl::commit(const Span (&before)[2]) {
    AVIOContext* pb = format->pb;
    avio_flush(pb);
    if (pb->error < 0) {
        failWrite(pb->error);
        return false;
    }
    const int64_t end = avio_tell(pb);
    if (end == wholeEnd) return true;
    wholeEnd = end;
    std::copy(std::begin(before), std::end(before), std::begin(onDisk));
    if (output.removed()) {
        broken = true;
        fail(outputPath() + " was removed while it was being written", "the file was removed");
        return false;
    }
    publishWhenWhole();
    return !broken;
}

bool AssetWriter::Impl::mux(AVPacket* packet) {
    const Span before[2] = {given[0], given[1]};
    if (packet) {
        Span& span = given[streamOf(format->streams[packet->stream_index])];
        if (span.first == AV_NOPTS_VALUE) span.first = packet->dts;
        span.end = std::max(span.end == AV_NOPTS_VALUE ? packet->dts : span.end, packet->dts + packet->duration);
    }
    // Straight to the muxer, neither track waiting for the other's packets:
    // a fragment holds each track's samples apart anyway.
    const int ret = av_write_frame(format, packet);
    if (packet) av_packet_unref(packet);
    if (ret < 0) {
        failWrite(ret);
        return false;
    }
    return commit(packet ? before : given);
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
        if (packet->duration <= 0 && codec == video) packet->duration = 1;  // one picture's time
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (!mux(packet)) return;
    }
}

void AssetWriter::Impl::firstFragmentWithoutSound() {
    if (broken || whole || !audio || given[1].first != AV_NOPTS_VALUE) return;
    const int64_t shown = av_rescale_q(given[0].length(), videoStream->time_base, AVRational{1, 1000000});
    if (shown < (soundCame ? kSoundWaitMicroseconds : kFragmentMicroseconds)) return;
    // The first flush writes the header alone (it waits for a fragment), the
    // second the fragment.
    if (mux(nullptr)) mux(nullptr);
}

void AssetWriter::Impl::publishWhenWhole() {
    if (whole) return;
    const auto read = [this](int64_t at, void* data, std::size_t size) { return output.readAt(at, data, size); };
    std::optional<MovieHeader::Box> moov;
    for (const auto& box : MovieHeader::topLevel(read, wholeEnd, "mdat")) {
        if (box.type == "moov") moov = box;
        whole = moov && box.type == "mdat";
    }
    if (!whole) return;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(moov->size));
    const bool readBack = output.readAt(moov->offset, bytes.data(), bytes.size());
    const int readError = errno;
    if (readBack) {
        MovieHeader parsed(std::move(bytes));
        if (parsed.valid()) {
            header = std::move(parsed);
            headerAt = moov->offset;
        }
    }
    if (!header)
        // The file plays from its fragments all the same; its header keeps
        // what the muxer wrote: no durations, no gapless note, the room
        // left for that note.
        log::error("Record: cannot read back the header of " + outputPath() + ": " +
                   (readBack ? std::string("it does not parse") : std::strerror(readError)) +
                   "; the file is kept without its durations and gapless note");
    mendHeader(false);
    int code = 0;
    if (!output.publish(&code)) {
        broken = true;
        fail("cannot name " + output.path() + ": " + std::strerror(code), std::strerror(code));
        return;
    }
    std::lock_guard lock(mutex);
    path = output.path();
    named = true;
}

void AssetWriter::Impl::mendHeader(bool final) {
    if (!header) return;
    // The muxer numbers its tracks from one, in the order of the streams.
    if (final) {
        std::map<uint32_t, int64_t> media;
        if (videoStream) media[uint32_t(videoStream->index + 1)] = onDisk[0].length();
        if (audioStream) media[uint32_t(audioStream->index + 1)] = onDisk[1].length();
        header->setDurations(media);
    }
    if (audio) {
        // The encoder's delay is what the header's edit leaves out; sound
        // that joined after the header went out has no edit, and its first
        // samples are presented as they are.
        MovieHeader::Gapless gapless;
        gapless.priming = header->mediaStart(uint32_t(audioStream->index + 1));
        if (final && onDisk[1].length() > 0) {
            const int64_t presented = soundSamples + std::max<int64_t>(0, audio->initial_padding - gapless.priming);
            gapless.samples = std::min(std::max<int64_t>(0, onDisk[1].length() - gapless.priming), presented);
            gapless.padding = std::max<int64_t>(0, onDisk[1].length() - gapless.priming - gapless.samples);
        }
        if (!header->setGapless(gapless)) log::error("Record: no room for the sound's gapless note in " + outputPath());
    }
    if (!output.writeAt(headerAt, header->bytes().data(), header->bytes().size()))
        log::error("Record: cannot mend the header of " + outputPath());
}

void AssetWriter::Impl::dropTail() {
    if (output.truncate(wholeEnd)) return;
    const std::string why = std::strerror(errno);
    const int64_t tail = output.size() - wholeEnd;
    bool covered = tail == 0;
    if (tail >= 8) {
        // A box of type "free" from the last whole fragment to the end: with
        // a 64-bit size when the tail is longer than a 32-bit one holds.
        uint8_t box[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
        std::size_t length = 16;
        if (tail <= int64_t(UINT32_MAX)) {
            bytes::putBe32(box, uint32_t(tail));
            length = 8;
        } else {
            bytes::putBe64(box + 8, uint64_t(tail));
        }
        covered = output.writeAt(wholeEnd, box, length);
    }
    log::error("Record: cannot cut " + outputPath() + " back to its last whole fragment: " + why +
               (covered ? "; what follows it is marked as free space" : "; what follows it stays"));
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
        soundSamples += gap;
    }
    const int inSamples = static_cast<int>(sound->numSamples());
    const int outSamples = swr_get_out_samples(resampler, inSamples);
    if (outSamples <= 0) return;
    if (!reserveConverted(outSamples)) return;
    const uint8_t* in[] = {sound->dataBuffer()->data()};
    const int got = swr_convert(resampler, converted, outSamples, in, inSamples);
    if (got > 0) soundSamples += av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), got);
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
            firstFragmentWithoutSound();
            av_frame_free(&job.frame);
            std::lock_guard lock(mutex);
            --pendingVideo;
        } else if (job.kind == Job::audio) {
            soundCame = true;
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
        if (ret < 0) failWrite(ret);
        else if (commit(given)) mendHeader(true);
    }
    format->pb = nullptr;
    if (!whole || !output.published()) {
        // No fragment, so no picture (or no name for it): no file is left.
        output.discard();
        if (!broken) fail("nothing was recorded in " + outputPath(), "nothing was recorded");
        return false;
    }
    if (output.removed()) {
        // Gone with its folder, say: nothing to keep, and its name may be
        // another file's by now.
        output.close();
        gone = true;
        return false;
    }
    if (!broken) {
        const bool closed = output.close();
        if (!closed) noteError("cannot write to " + outputPath());
        return closed;
    }
    // Keep what was whole on disk, its header telling how long it is.
    dropTail();
    mendHeader(true);
    output.close();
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
        // Nothing was ever written: leave no file behind.
        d.output.discard();
        std::lock_guard lock(d.mutex);
        if (d.error.empty()) d.error = "the writer never started writing";
        if (d.reason.empty()) d.reason = "nothing was recorded";
        d.status = WriterStatus::failed;
        d.named = false;
        d.finishResult = false;
        return false;
    }
    if (d.worker.joinable()) d.worker.join();
    const bool ok = d.close();
    std::lock_guard lock(d.mutex);
    d.status = ok ? WriterStatus::completed : WriterStatus::failed;
    d.named = d.output.published() && !d.gone;
    if (!ok && d.error.empty()) d.error = "cannot finish " + d.path;
    d.finishResult = ok;
    return ok;
}

}  // namespace velorin::avfoundation
