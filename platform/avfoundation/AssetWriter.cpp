// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AssetWriter.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/avfoundation/FragmentedMuxer.h"
#include "platform/avfoundation/MovieFileKeeper.h"
#include "platform/avfoundation/MovieInput.h"
#include "platform/avfoundation/MovieSoundFramer.h"
#include "platform/avfoundation/MovieVideoEncoder.h"
#include "platform/avfoundation/WriterFfmpegLog.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Frames waiting for the encoder. Small: a slow encoder makes the caller drop
// rather than pile up pictures.
constexpr std::size_t kVideoQueueLimit = 8;
// With this many sound buffers pending, isReadyForMoreAudio() turns false and appendAudio()
// refuses the next.
constexpr std::size_t kAudioQueueLimit = 256;

}  // namespace

// ---- VideoFrame ---------------------------------------------------------------

struct VideoFrame::Impl {
    // Owned here until appendVideoFrame() takes it and leaves null, which av_frame_free accepts.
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
    // A picture's job carries `frame`, a sound's job `sound`, and both a time; a finish carries
    // none of them. The job does not free its frame: whoever takes it from the queue must, and
    // ~Impl does so for jobs left in it.
    struct Job {
        enum Kind { video, audio, finish };
        explicit Job(Kind k = finish) : kind(k) {}
        Kind kind;
        AVFrame* frame = nullptr;
        media::SampleBufferRef sound;
        media::Time time;
    };

    FileType type = FileType::mpeg4;
    MovieFileKeeper keeper;
    FragmentedMuxer muxer;

    bool wantsVideo = false, wantsAudio = false;
    VideoOutputSettings videoSettings;
    AudioOutputSettings audioSettings;
    std::optional<MovieVideoEncoder> video;
    std::optional<MovieSoundFramer> sound;
    // One packet reused for both tracks. That works because write() runs on one thread at a time:
    // the worker, then the finishing thread after the join.
    AVPacket* packet = nullptr;

    // Queue between the appending threads and the worker.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // These count the job the worker is busy with as well as those in the queue, since they drop
    // after the encoding.
    std::size_t pendingVideo = 0, pendingAudio = 0;
    // Goes from unknown to writing, then to completed or failed; inputs can be added only while it
    // is unknown.
    WriterStatus status = WriterStatus::unknown;
    std::string error, reason;
    bool finishing = false;
    std::thread worker;
    bool headerWritten = false;  // guarded by `mutex`
    std::string path;            // guarded by `mutex`
    bool named = false;          // guarded by `mutex`

    // The worker's alone while it runs, then the finishing thread's.
    bool broken = false;    // a write failed: nothing more goes to the file
    bool soundCame = false;
    bool gone = false;      // the named file was removed before the finish

    // Held through the whole finish, so a second caller waits and then gets the first one's
    // result.
    std::mutex finishMutex;
    bool finished = false;
    bool finishResult = false;

    ~Impl() {
        for (auto& job : jobs) av_frame_free(&job.frame);
        av_packet_free(&packet);
    }

    // The first error and reason stay, as later failures tend to follow from the first. The status
    // turns to failed each time.
    void fail(const std::string& text, const std::string& why = {}) {
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
        if (reason.empty()) reason = why.empty() ? text : why;
        status = WriterStatus::failed;
    }
    // The file cannot take more: the writer fails with the cause.
    void failWrite(int code) {
        broken = true;
        const std::string why =
            keeper.output().heldTooLong() ? std::string("its disk has not made the file in time") : writeFailureReason(code);
        // outputPath() locks and releases `mutex` before fail() locks it; the mutex is not
        // recursive, so neither may be called with it held.
        fail("cannot write to " + outputPath() + ": " + why, why);
    }
    std::string outputPath() const {
        std::lock_guard lock(mutex);
        return path;
    }
    // Unlike fail(), this leaves the status alone: writing goes on, and a writer can complete with
    // an error() text.
    void noteError(const std::string& text) {
        log::error(text);
        std::lock_guard lock(mutex);
        if (error.empty()) error = text;
    }

    static std::unique_ptr<AssetWriter> make(const std::string& path, FileType type, bool held, std::string* error);
    bool openVideo();
    bool openAudio();
    void run();
    // What a write of the muxer did, answered: a failed write fails the
    // writer, a file that grew is checked and, once whole, named.
    bool settle(FragmentedMuxer::Written written);
    // Hands a packet or a flush (null) to the muxer.
    bool mux(AVPacket* packet) { return settle(muxer.mux(packet)); }
    void write(AVCodecContext* codec, FragmentedMuxer::Track track, AVFrame* frame);
    // The first fragment when the muxer would go on waiting for sound.
    void firstFragmentWithoutSound();
    // Once the file holds a fragment (its first picture): its header read
    // back with its gapless note, and the file named.
    void publishWhenWhole();
    MovieFileKeeper::Tracks tracks() const;
    bool close();
};

AssetWriter::AssetWriter() : impl_(std::make_unique<Impl>()) {}

// Blocks until the queued jobs are encoded and the file is closed, unless finishWriting() was
// called before. A writer that never started discards its output here.
AssetWriter::~AssetWriter() { finishWriting(); }

std::unique_ptr<AssetWriter> AssetWriter::create(const std::string& path, FileType type, std::string* error) {
    return Impl::make(path, type, false, error);
}

std::unique_ptr<AssetWriter> AssetWriter::createHeld(const std::string& path, FileType type, std::string* error) {
    return Impl::make(path, type, true, error);
}

std::unique_ptr<AssetWriter> AssetWriter::Impl::make(const std::string& path, FileType type, bool held,
                                                     std::string* error) {
    routeWriterFfmpegLog();
    std::unique_ptr<AssetWriter> writer(new AssetWriter());
    auto& d = *writer->impl_;
    d.type = type;
    int code = 0;
    // A held writer calls hold() instead of opening the file; makeFile() makes it later, while
    // encoding may already be running.
    if (!(held ? d.keeper.output().hold(path, &code) : d.keeper.open(path, &code))) {
        if (error) *error = std::string("cannot create ") + path + ": " + std::strerror(code);
        return nullptr;
    }
    // Both are read back from the output and kept as copies, so that path() and hasFile() can
    // answer under the mutex without touching the output.
    d.path = d.keeper.output().path();
    d.named = d.keeper.output().published();
    if (!d.muxer.create(type, d.keeper.output().context(), error)) {
        d.keeper.output().discard();
        return nullptr;
    }
    d.packet = av_packet_alloc();
    return writer;
}

bool AssetWriter::makeFile(std::string* error) {
    auto& d = *impl_;
    FileOutput& output = d.keeper.output();
    int code = 0;
    // Called without `mutex`, so a slow disk does not block the appending threads; the lock is
    // taken just for the copies below.
    if (!output.makeFile(&code)) {
        const std::string path = d.outputPath();
        const std::string text = code == ECANCELED ? std::string("the writer of ") + path + " was finished first"
                                                   : std::string("cannot create ") + path + ": " + std::strerror(code);
        if (error) *error = text;
        // ECANCELED means the finish came first, which is no failure of the writer: the caller
        // gets the text but the status stays as it is.
        if (code != ECANCELED) d.fail(text, std::strerror(code));
        return false;
    }
    std::lock_guard lock(d.mutex);
    d.path = output.path();
    d.named = output.published();
    return true;
}

bool AssetWriter::addVideoInput(const VideoOutputSettings& settings) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != WriterStatus::unknown) return false;
    // Odd sides are refused: 1920x1080 passes, 1921x1080 does not.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 ||
        settings.expectedFrameRate <= 0 || settings.averageBitRate <= 0)
        return false;
    if (!avcodec_find_encoder_by_name("libx264") && !avcodec_find_encoder(AV_CODEC_ID_H264)) return false;
    // Nothing is opened yet. The settings wait for openVideo(), so an encoder that cannot take
    // them shows in startWriting() and not here.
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
    video.emplace();
    std::string failure;
    if (!video->open(videoSettings, muxer.wantsGlobalHeader(), &failure)) {
        // A failure without a text is left to startWriting(), whose general text then becomes the
        // error. With a text, this one comes first and stays.
        if (!failure.empty()) fail(failure);
        return false;
    }
    // The stream is added after the encoder opened, when its parameters are known, and before the
    // header is written.
    return muxer.addStream(video->context(), FragmentedMuxer::video) && video->makePool();
}

bool AssetWriter::Impl::openAudio() {
    // The framer calls back into write() on the thread that feeds it: the worker during push(),
    // the finishing thread during the drain in close().
    sound.emplace([this](AVFrame* frame) { write(sound->context(), FragmentedMuxer::sound, frame); },
                  [this](const std::string& text) { noteError(text); });
    std::string failure;
    if (!sound->open(audioSettings, muxer.wantsGlobalHeader(), &failure)) {
        if (!failure.empty()) fail(failure);
        return false;
    }
    return muxer.addStream(sound->context(), FragmentedMuxer::sound) && sound->makeFifo();
}

bool AssetWriter::startWriting() {
    auto& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        if (d.status != WriterStatus::unknown || d.finishing) return false;
    }
    // Both encoders must have added their streams before the header, which describes the tracks of
    // the file.
    if ((d.wantsVideo && !d.openVideo()) || (d.wantsAudio && !d.openAudio())) {
        d.fail("cannot set up the encoders");
        return false;
    }
    const int ret = d.muxer.writeHeader(d.type, d.sound.has_value());
    if (ret < 0) {
        d.fail("cannot write the file header: " + ffmpegErrorText(ret));
        return false;
    }
    {
        std::lock_guard lock(d.mutex);
        // From here finishWriting() goes through close() instead of just discarding the output,
        // even if the commit below fails and no worker starts.
        d.headerWritten = true;
    }
    if (!d.settle(d.muxer.commit())) return false;
    {
        std::lock_guard lock(d.mutex);
        // Set under the lock once `video` and `sound` are in place, so an appending thread that
        // sees `writing` may use them.
        d.status = WriterStatus::writing;
    }
    // The thread refers to Impl, so it must be joined before Impl goes; the destructor's
    // finishWriting() does that.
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
    // The answer may be outdated at once when several threads append, so appendVideoFrame() checks
    // the limit again under its own lock.
    std::lock_guard lock(impl_->mutex);
    return impl_->status == WriterStatus::writing && !impl_->finishing && impl_->video &&
           impl_->pendingVideo < kVideoQueueLimit;
}

bool AssetWriter::isReadyForMoreAudio() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status == WriterStatus::writing && !impl_->finishing && impl_->sound &&
           impl_->pendingAudio < kAudioQueueLimit;
}

std::unique_ptr<VideoFrame> AssetWriter::makeVideoFrame() {
    // A full queue yields no frame, which spares the caller from filling a picture that would be
    // refused.
    if (!isReadyForMoreVideo()) return nullptr;
    auto impl = std::make_unique<VideoFrame::Impl>();
    impl->frame = impl_->video->makeFrame();
    if (!impl->frame) return nullptr;
    return std::unique_ptr<VideoFrame>(new VideoFrame(std::move(impl)));
}

bool AssetWriter::appendVideoFrame(std::unique_ptr<VideoFrame> frame, media::Time presentationTime) {
    auto& d = *impl_;
    if (!frame || !presentationTime.isValid()) return false;
    std::lock_guard lock(d.mutex);
    // The caller has given the frame away in any case: when it is refused here, it is freed on
    // return.
    if (d.status != WriterStatus::writing || d.finishing || d.pendingVideo >= kVideoQueueLimit) return false;
    Impl::Job job(Impl::Job::video);
    job.frame = frame->impl_->frame;
    // Without this the VideoFrame's destructor would free the picture the job now holds.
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
    // Takes interleaved PCM of 32-bit float or 16-bit samples. The sizes must agree: stereo float
    // has 2 * 32 / 8 = 8 bytes a frame, so 1024 samples need at least 8192 bytes. A shorter buffer
    // is refused before the worker could read past its end.
    if (asbd.formatID != media::codec::linearPCM || (asbd.formatFlags & media::AudioStreamBasicDescription::isNonInterleaved) ||
        asbd.sampleRate < 1000 || asbd.sampleRate > 384000 || asbd.channelsPerFrame < 1 || asbd.channelsPerFrame > 8 ||
        asbd.bitsPerChannel != (isFloat ? 32u : 16u) || asbd.bytesPerFrame != asbd.channelsPerFrame * asbd.bitsPerChannel / 8 ||
        sampleBuffer->dataBuffer()->size() < static_cast<std::size_t>(sampleBuffer->numSamples()) * asbd.bytesPerFrame)
        return false;
    std::lock_guard lock(d.mutex);
    if (d.status != WriterStatus::writing || d.finishing || !d.sound || d.pendingAudio >= kAudioQueueLimit) return false;
    Impl::Job job(Impl::Job::audio);
    job.sound = sampleBuffer;
    job.time = presentationTime;
    d.jobs.push_back(std::move(job));
    ++d.pendingAudio;
    d.wake.notify_one();
    return true;
}

bool AssetWriter::Impl::settle(FragmentedMuxer::Written written) {
    if (!written.ok()) {
        failWrite(written.error);
        return false;
    }
    // Nothing new reached the file, so there is neither a removal to look for nor a fragment to
    // publish.
    if (!written.grew) return true;
    if (keeper.output().removed()) {
        broken = true;
        fail(outputPath() + " was removed while it was being written", "the file was removed");
        return false;
    }
    publishWhenWhole();
    // publishWhenWhole() reports its failure through `broken`, not by a return value.
    return !broken;
}

// Encodes one frame and hands the finished packets to the muxer; a null frame flushes the encoder.
// Encoder errors are noted and the writer goes on, while a failed write to the file sets `broken`,
// after which calls return at once.
void AssetWriter::Impl::write(AVCodecContext* codec, FragmentedMuxer::Track track, AVFrame* frame) {
    if (broken) return;
    int ret = avcodec_send_frame(codec, frame);
    // AVERROR_EOF means the encoder was flushed already; the loop below then finds no more packets
    // and returns.
    if (ret < 0 && ret != AVERROR_EOF) {
        noteError("encoder refused a frame: " + ffmpegErrorText(ret));
        return;
    }
    AVStream* stream = muxer.stream(track);
    // A frame may yield no packet or several, as encoders hold frames back, so packets are taken
    // until the encoder asks for more input or has ended.
    for (;;) {
        ret = avcodec_receive_packet(codec, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) {
            noteError("encoder failed: " + ffmpegErrorText(ret));
            return;
        }
        if (packet->duration <= 0 && track == FragmentedMuxer::video)  // one picture's time at the expected rate
            packet->duration = av_rescale_q(1, av_inv_q(codec->framerate), codec->time_base);
        // The encoder and the muxer's stream may count in different units. The duration is
        // converted along with the timestamps, so it has to be filled in before this.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (!mux(packet)) return;
    }
}

void AssetWriter::Impl::firstFragmentWithoutSound() {
    // Runs after each picture and does nothing once the file is whole or while the muxer may still
    // wait for sound.
    if (broken || keeper.whole() || !muxer.soundOverdue(soundCame)) return;
    // The first flush writes the header alone (it waits for a fragment), the
    // second the fragment.
    if (mux(nullptr)) mux(nullptr);
}

MovieFileKeeper::Tracks AssetWriter::Impl::tracks() const {
    MovieFileKeeper::Tracks t;
    // The muxer numbers its tracks from one, in the order of the streams.
    if (AVStream* s = muxer.stream(FragmentedMuxer::video)) t.video = uint32_t(s->index + 1);
    if (AVStream* s = muxer.stream(FragmentedMuxer::sound)) t.sound = uint32_t(s->index + 1);
    t.videoOnDisk = muxer.onDisk(FragmentedMuxer::video).length();
    t.soundOnDisk = muxer.onDisk(FragmentedMuxer::sound).length();
    // Without a sound track both values keep their defaults.
    if (sound) {
        t.soundSamples = sound->samples();
        t.soundPadding = sound->context()->initial_padding;
    }
    return t;
}

void AssetWriter::Impl::publishWhenWhole() {
    // Publishing happens once; later fragments return here.
    if (keeper.whole()) return;
    int code = 0;
    if (!keeper.publishWhenWhole(muxer.wholeEnd(), tracks(), &code)) {
        broken = true;
        fail("cannot name " + keeper.output().path() + ": " + std::strerror(code), std::strerror(code));
        return;
    }
    // Success without being whole means that the file holds no complete fragment yet; the next
    // growth tries again.
    if (!keeper.whole()) return;
    // path() and hasFile() read these copies from other threads.
    std::lock_guard lock(mutex);
    path = keeper.output().path();
    // A file still to be made is named once it is.
    named = keeper.output().published();
}

// The worker takes jobs in the order they were appended, pictures and sound through one queue,
// until it meets the finish job. After a failed write it keeps taking them without encoding, so
// frames are freed and the counts go down.
void AssetWriter::Impl::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            // No stop flag is needed in the condition, because the end comes as a job too.
            wake.wait(lock, [this] { return !jobs.empty(); });
            // The job leaves the queue under the lock, but encoding runs without it, so appending
            // does not wait for the encoder.
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job.kind == Job::video) {
            AVCodecContext* codec = video->context();
            // Turns the caller's time into the encoder's ticks: 90 at a timescale of 600 is 0.15
            // s, which would be 150 in a time base of 1/1000.
            job.frame->pts = av_rescale_q(job.time.value, AVRational{1, job.time.timescale}, codec->time_base);
            write(codec, FragmentedMuxer::video, job.frame);
            firstFragmentWithoutSound();
            av_frame_free(&job.frame);
            std::lock_guard lock(mutex);
            // Lowered after the encoding, so a picture being encoded still takes up a place in the
            // limit.
            --pendingVideo;
        } else if (job.kind == Job::audio) {
            // Tells the overdue check that sound has arrived.
            soundCame = true;
            if (!broken) sound->push(job.sound, job.time);
            // The buffer is let go before the count drops, so a place that frees up does not still
            // hold sound.
            job.sound.reset();
            std::lock_guard lock(mutex);
            --pendingAudio;
        } else {
            // Appends are refused once `finishing` is set, so no picture or sound can stand behind
            // this job.
            return;
        }
    }
}

// Runs on the finishing thread once the worker has ended. The encoders are emptied first, then the
// trailer is written, and then the file is kept, discarded or cut back, depending on how far it
// got.
bool AssetWriter::Impl::close() {
    if (sound && !broken) {
        // The samples still short of a full frame must reach the encoder before the null frame
        // below, after which it takes no more.
        sound->drain(true);
        write(sound->context(), FragmentedMuxer::sound, nullptr);
    }
    // Needs no check of `broken`, as write() makes it.
    if (video) write(video->context(), FragmentedMuxer::video, nullptr);
    // settle() may publish here: a recording too short for an earlier fragment can become whole
    // with the trailer. The header is mended only when the trailer went through.
    if (!broken && settle(muxer.writeTrailer())) keeper.mendHeader(true, tracks());
    muxer.release();
    FileOutput& output = keeper.output();
    if (!keeper.whole() || !output.published()) {
        // No fragment, so no picture (or no name for it): no file is left.
        output.discard();
        // After a failed write the real cause is recorded already, so this text is for a recording
        // that merely stayed empty.
        if (!broken) fail("nothing was recorded in " + outputPath(), "nothing was recorded");
        return false;
    }
    if (output.removed()) {
        // Gone with its folder, say: nothing to keep, and its name may be
        // another file's by now.
        fail(outputPath() + " was removed while it was being written", "the file was removed");
        output.close();
        // published() alone would still count the file as named; this makes hasFile() answer
        // false.
        gone = true;
        return false;
    }
    if (!broken) {
        // Closing can still fail on data not yet written, so its result decides whether the writer
        // completed.
        const bool closed = output.close();
        if (!closed) noteError("cannot write to " + outputPath());
        return closed;
    }
    // Keep what was whole on disk, its header telling how long it is.
    keeper.dropTail(muxer.wholeEnd());
    // Comes after the cut, so that the header describes what is left in the file.
    keeper.mendHeader(true, tracks());
    output.close();
    // The writer counts as failed although a playable part may remain, which hasFile() still
    // reports.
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
        // Set under the same lock as the push below, so no append can slip in between and land
        // behind the finish job.
        d.finishing = true;
        // Asks for the header and not for the status, since a writer that failed after its header
        // still has a file to close.
        started = d.headerWritten;
        if (started) {
            d.jobs.push_back(Impl::Job(Impl::Job::finish));
            d.wake.notify_one();
        }
    }
    if (!started) {
        // Nothing was ever written: leave no file behind.
        d.keeper.output().discard();
        std::lock_guard lock(d.mutex);
        if (d.error.empty()) d.error = "the writer never started writing";
        if (d.reason.empty()) d.reason = "nothing was recorded";
        d.status = WriterStatus::failed;
        d.named = false;
        d.finishResult = false;
        return false;
    }
    // Joined without holding `mutex`, which the worker needs to take its remaining jobs. There is
    // no worker when the start failed right after the header.
    if (d.worker.joinable()) d.worker.join();
    const bool ok = d.close();
    std::lock_guard lock(d.mutex);
    d.status = ok ? WriterStatus::completed : WriterStatus::failed;
    d.named = d.keeper.output().published() && !d.gone;
    // Filled in only when nothing more exact was recorded on the way.
    if (!ok && d.error.empty()) d.error = "cannot finish " + d.path;
    d.finishResult = ok;
    return ok;
}

}  // namespace velorin::avfoundation
