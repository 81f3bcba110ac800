// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "platform/avfoundation/MovieInput.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin::avfoundation {

namespace {

// Decodes the video track of a movie picture by picture into BGRA buffers, with times and lengths
// in microseconds counted from the track's start. Impl owns the FFmpeg objects; read() takes a
// picture from the decoder or, when it has none ready, feeds it the next packet. rewind() and
// seek() reposition the input, after which the decoder must be flushed and the drained flag
// cleared, or the next read would report the end. The damage flags outlive a reopening, so that a
// movie played repeatedly does not log the same damage on each pass.
constexpr int32_t kMicroseconds = 1'000'000;

// The matrix of a picture's YUV values; unmarked pictures follow the usual
// rule (high definition BT.709, standard definition BT.601).
int swsColorspace(const AVFrame& frame) {
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    // Height decides here: 1280x720 is taken as BT.709, 720x576 as BT.601.
    default: return frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// The YUVJ formats mean full range by themselves, even where the frame's range field is not set;
// everything else unmarked is treated as limited range.
bool isFullRange(const AVFrame& frame) {
    if (frame.color_range == AVCOL_RANGE_JPEG) return true;
    switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
    }
}

// The clockwise quarter turn of a stream's display matrix.
int quarterTurnOf(const AVStream& stream) {
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double counterClockwise = av_display_rotation_get(matrix);
    // A matrix that cannot be resolved to an angle gives NaN, which lround has no defined result
    // for.
    if (!std::isfinite(counterClockwise)) return 0;
    const long quarters = std::lround(-counterClockwise / 90.0);
    // FFmpeg's angle is counterclockwise, hence the sign change. An angle of 90 gives -1 quarters,
    // and (-1 % 4 + 4) % 4 = 3 makes 270 clockwise; adding 4 keeps the remainder from being
    // negative. Angles in between go to the nearest quarter.
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

}  // namespace

struct MovieDecoder::Impl {
    MediaSource source;
    std::function<bool()> interrupted;
    int threads = 2;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    int64_t startPts = AV_NOPTS_VALUE;
    // 40 ms, 25 pictures a second, stands until the stream offers a usable rate.
    media::Time frameDuration = media::Time::make(40'000, kMicroseconds);
    bool drained = false;  // the decoder was told the input ended
    std::shared_ptr<media::PixelBufferPool> pool;
    bool refusedSize = false;
    int rotation = 0;
    // This pass met damage (a corrupt packet, data that broke off, a picture
    // that failed or was concealed); FFmpeg has said so as it read.
    bool damaged = false;
    // A pass after a damaged one: the same damage is read again and not
    // logged again, neither by FFmpeg nor by us.
    bool quiet = false;

    ~Impl() { close(); }

    // Can be called repeatedly: FFmpeg's other free functions null the pointer they are given, but
    // sws_freeContext takes it by value, so scaler is cleared by hand. The source, the callback
    // and the damage flags stay for openInput() to use again.
    void close() {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        streamIndex = -1;
        drained = false;
    }

    bool openInput(std::string* error, MovieOpenFailure* failure = nullptr) {
        // The input is given the address of the callback, so Impl must stay in place while the
        // input is open; it lives on the heap behind a unique_ptr.
        format = openMovieInput(source, &interrupted, error, failure);
        if (!format) return false;
        codec = openTrackDecoder(format, AVMEDIA_TYPE_VIDEO, threads, &streamIndex, error,
                                 quiet ? codec::kQuietFFmpegLevelOffset : 0, failure);
        if (!codec) {
            close();
            return false;
        }
        AVStream* stream = format->streams[streamIndex];
        timeBase = stream->time_base;
        rotation = quarterTurnOf(*stream);
        startPts = stream->start_time;
        const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
        if (rate.num > 0 && rate.den > 0) {
            // A rate of 30000/1001 gives 1001000000 / 30000, rounded to 33367 microseconds.
            frameDuration = media::Time::make(av_rescale(kMicroseconds, rate.den, rate.num), kMicroseconds);
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) return fail(error, "no memory");
        return true;
    }

    bool fail(std::string* error, const std::string& why) {
        if (error) *error = why;
        close();
        return false;
    }

    // Shifts the track's start to zero before scaling: with a time base of 1/90000 and a start of
    // 9000, a timestamp of 12000 becomes 3000 ticks, or 33333 microseconds. A picture without a
    // timestamp gets an invalid time.
    media::Time itemTime(int64_t pts) const {
        if (pts == AV_NOPTS_VALUE) return media::Time::invalid();
        if (startPts != AV_NOPTS_VALUE) pts -= startPts;
        return media::Time::make(av_rescale_q(pts, timeBase, AVRational{1, kMicroseconds}), kMicroseconds);
    }

    // The decoded picture as a new BGRA buffer.
    media::PixelBufferRef convert() {
        const int width = frame->width, height = frame->height;
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
            if (!refusedSize) {
                log::error("Movie picture of " + std::to_string(width) + "x" + std::to_string(height) +
                           " refused: larger than " + std::to_string(kMaxSide) + " on a side");
            }
            // Stays set for the life of the decoder, through rewind() as well: the refusal is
            // logged once, and read() fails for later pictures too.
            refusedSize = true;
            return nullptr;
        }
        // The picture size can change within a stream, so the pool is replaced when it no longer
        // matches.
        if (!pool || pool->attributes().width != width || pool->attributes().height != height) {
            pool = media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA});
            if (!pool) return nullptr;
        }
        auto buffer = pool->createPixelBuffer();
        if (!buffer) return nullptr;
        // Gives back the same context while size and format are unchanged, and otherwise frees it
        // and makes a new one, so the result must replace the old pointer. Source and target sizes
        // are equal: pixels are converted, not resized.
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame->format), width,
                                      height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return nullptr;
        const int* coefficients = sws_getCoefficients(swsColorspace(*frame));
        // Set for each picture, since the matrix and range may change while the size and format
        // that select the cached context do not. The output is full range; 0 and 1 << 16 leave
        // brightness, contrast and saturation as they are (1 << 16 is 1.0 in 16.16 fixed point).
        sws_setColorspaceDetails(scaler, coefficients, isFullRange(*frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                 1, 0, 1 << 16, 1 << 16);
        uint8_t* destination[4] = {buffer->baseAddress(), nullptr, nullptr, nullptr};
        int destinationStride[4] = {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
        if (sws_scale(scaler, frame->data, frame->linesize, 0, height, destination, destinationStride) != height) {
            return nullptr;
        }
        return buffer;
    }
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::open(const MediaSource& source, std::function<bool()> interrupted,
                                                 std::string* error, int threads, MovieOpenFailure* failure) {
    codec::installFFmpegLogBridge();
    auto impl = std::make_unique<Impl>();
    impl->source = source;
    impl->interrupted = std::move(interrupted);
    impl->threads = std::max(1, threads);
    if (!impl->openInput(error, failure)) return nullptr;
    return std::unique_ptr<MovieDecoder>(new MovieDecoder(std::move(impl)));
}

MovieDecoder::Result MovieDecoder::read(MovieFrame& out) { return read(out, Skip{}); }

// Asks the decoder for a picture first and reads the input only when it wants more, because one
// packet may yield no picture or several. Other tracks' packets are read and thrown away on the
// way.
MovieDecoder::Result MovieDecoder::read(MovieFrame& out, const Skip& skip) {
    Impl& d = *impl_;
    // The input is gone after a rewind() that could not open it again.
    if (!d.format) return Result::failed;
    const codec::QuietFFmpegLog quiet(d.quiet);
    // Without a valid limit the lowest value stands in, which no picture's end lies at or below in
    // practice, so nothing is skipped.
    const int64_t skipEnd = skip.endingBefore.isValid() ? skip.endingBefore.convertScale(kMicroseconds).value : INT64_MIN;
    std::size_t skipped = 0;
    // Back to every picture once this read hands one out (or ends).
    struct Discard {
        AVCodecContext* codec;
        ~Discard() {
            if (codec) codec->skip_frame = AVDISCARD_DEFAULT;
        }
    } discard{skip.fast && skip.atMost > 0 && skipEnd != INT64_MIN ? d.codec : nullptr};
    // Pictures that no other one refers to are not decoded at all; those that later pictures build
    // on still are.
    if (discard.codec) discard.codec->skip_frame = AVDISCARD_NONREF;
    while (true) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            if (d.frame->decode_error_flags != 0 || (d.frame->flags & AV_FRAME_FLAG_CORRUPT)) d.damaged = true;
            const int64_t pts = d.frame->best_effort_timestamp;
            const int64_t duration = d.frame->pkt_duration;
            const media::Time length =
                duration > 0 ? media::Time::make(av_rescale_q(duration, d.timeBase, AVRational{1, kMicroseconds}),
                                                 kMicroseconds)
                             : d.frameDuration;
            const media::Time at = d.itemTime(pts);
            // With a limit of 100000, a picture at 40000 lasting 40000 ends at 80000 and is
            // skipped before the costly conversion; the next, at 80000, ends at 120000 and is
            // handed out. A picture without a valid time is not skipped.
            if (skipped < skip.atMost && at.isValid() &&
                at.convertScale(kMicroseconds).value + length.convertScale(kMicroseconds).value <= skipEnd) {
                av_frame_unref(d.frame);
                ++skipped;
                continue;
            }
            auto buffer = d.convert();
            av_frame_unref(d.frame);
            if (d.refusedSize) return Result::failed;
            if (!buffer) continue;  // that picture is dropped
            out.pixelBuffer = std::move(buffer);
            out.itemTime = at;
            out.duration = length;
            return Result::frame;
        }
        if (rc == AVERROR_EOF) return Result::endOfFile;
        if (rc != AVERROR(EAGAIN)) {
            if (!d.quiet) log::error("Movie decoding failed: " + ffmpegErrorText(rc));
            d.damaged = true;
            return Result::failed;
        }
        // Once the end was signalled, a decoder still asking for input has nothing more to give;
        // without this check the loop would read the ended input again.
        if (d.drained) return Result::endOfFile;
        rc = av_read_frame(d.format, d.packet);
        if (rc < 0) {
            // The end, or a stream that broke off: let the decoder hand out
            // what it still holds.
            if (rc != AVERROR_EOF && !d.interrupted()) {
                if (!d.quiet) log::error("Movie reading stopped: " + ffmpegErrorText(rc));
                d.damaged = true;
            }
            d.drained = true;
            // A null packet starts draining: the pictures held back for reordering come out on the
            // next rounds, then AVERROR_EOF.
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (d.packet->stream_index == d.streamIndex) {
            if (d.packet->flags & AV_PKT_FLAG_CORRUPT) d.damaged = true;
            rc = avcodec_send_packet(d.codec, d.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN)) {
                log::debug("Movie packet refused: " + ffmpegErrorText(rc));
                // Reading goes on after a refused packet; it costs its own pictures and marks the
                // pass as damaged.
                d.damaged = true;
            }
        }
        // Done for other tracks' packets as well, since the same packet is filled again by the
        // next read.
        av_packet_unref(d.packet);
    }
}

bool MovieDecoder::rewind(std::string* error) {
    Impl& d = *impl_;
    // After a damaged pass the decoder is opened again with its lines held
    // back, since its threads log on their own.
    const bool quieten = d.damaged && !d.quiet;
    if (quieten) d.quiet = true;
    d.damaged = false;
    const codec::QuietFFmpegLog quiet(d.quiet);
    // A local movie is sought back to its start, keeping input and decoder open. A remote one, or
    // a seek that fails, goes on to the full reopening below.
    if (d.format && !d.source.remote && !quieten) {
        if (av_seek_frame(d.format, d.streamIndex, d.startPts == AV_NOPTS_VALUE ? 0 : d.startPts,
                          AVSEEK_FLAG_BACKWARD) >= 0) {
            // Drops pictures left from before the seek and takes the decoder out of draining, so
            // that it accepts packets again.
            avcodec_flush_buffers(d.codec);
            d.drained = false;
            return true;
        }
    }
    // openInput() overwrites the pointers, so what they hold must be freed first.
    d.close();
    std::string why;
    if (d.openInput(&why)) return true;
    log::error("Movie cannot start again: " + why);
    if (error) *error = why;
    return false;
}

bool MovieDecoder::seek(media::Time itemTime) {
    Impl& d = *impl_;
    if (!d.format || !itemTime.isValid()) return false;
    const codec::QuietFFmpegLog quiet(d.quiet);
    // The reverse of Impl::itemTime(): 33333 microseconds at 1/90000 become 3000 ticks, and a
    // start of 9000 makes the target 12000.
    int64_t target = av_rescale_q(itemTime.convertScale(kMicroseconds).value, AVRational{1, kMicroseconds}, d.timeBase);
    if (d.startPts != AV_NOPTS_VALUE) target += d.startPts;
    // Lands on a key frame at or before the target, where decoding can begin, so the next pictures
    // read may be earlier than asked for; the Skip given to read() can pass over them. On failure
    // the decoder is not flushed.
    if (av_seek_frame(d.format, d.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(d.codec);
    d.drained = false;
    return true;
}

media::Time MovieDecoder::duration() const {
    // An unknown duration is a negative value in FFmpeg, so this test covers it along with zero.
    if (!impl_->format || impl_->format->duration <= 0) return media::Time::invalid();
    return media::Time::make(av_rescale(impl_->format->duration, kMicroseconds, AV_TIME_BASE), kMicroseconds);
}

// The turn is reported, not applied: read() hands pictures out as they are stored, and the caller
// turns them clockwise by this many degrees.
int MovieDecoder::rotation() const { return impl_->rotation; }

}  // namespace velorin::avfoundation
