// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/RegularFile.h"

namespace velorin::avfoundation {

namespace {

// Opens a movie source with FFmpeg, then a decoder for one of its tracks. A caller runs
// `openMovieInput` first and hands the context it gets to `openTrackDecoder`. Both report trouble
// through `noMovieInput`, which fills in whichever of the caller's `error` and `failure` are
// given. While FFmpeg waits it polls `interruptCallback`, which calls the caller's own function
// through a pointer.
int interruptCallback(void* opaque) {
    const auto* interrupted = static_cast<const std::function<bool()>*>(opaque);
    // The pointer must lead to a function object, but that object may be empty: nothing then cuts
    // the wait short.
    return (*interrupted && (*interrupted)()) ? 1 : 0;
}

// Returning `nullptr_t` lets both openers, whose pointer types differ, end with a single `return`.
std::nullptr_t noMovieInput(std::string* error, std::string why, MovieOpenFailure* failure = nullptr,
                            MovieOpenFailure kind = MovieOpenFailure::unreachable) {
    if (error) *error = std::move(why);
    if (failure) *failure = kind;
    return nullptr;
}

}  // namespace

// The caller owns the context returned and closes it with `avformat_close_input`.
AVFormatContext* openMovieInput(const MediaSource& source, const std::function<bool()>* interrupted, std::string* error,
                                MovieOpenFailure* failure) {
    if (!source.remote) {
        // FFmpeg's own open of a named pipe waits for a writer, which may
        // never come; only a regular file is a movie here.
        const int fd = files::openRegularFile(source.path);
        if (fd < 0) {
            // `errno` is saved at once, since building the text could change it.
            const int code = errno;
            return noMovieInput(error,
                                std::string("cannot open: ") + (code == EINVAL ? "not a regular file" : std::strerror(code)),
                                failure);
        }
        ::close(fd);
    }
    // Allocated by hand so that the interrupt callback is in place before `avformat_open_input`
    // can block.
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return noMovieInput(error, "no memory", failure);
    format->interrupt_callback.callback = interruptCallback;
    format->interrupt_callback.opaque = const_cast<std::function<bool()>*>(interrupted);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", source.protocolWhitelist.c_str(), 0);
    int rc = avformat_open_input(&format, source.location.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether the open
    // succeeded or not.
    av_dict_free(&options);
    // Freed by avformat_open_input. Data that FFmpeg read and found to be no
    // movie is not a failure to reach the source.
    if (rc < 0)
        return noMovieInput(error, "cannot open: " + ffmpegErrorText(rc), failure,
                            rc == AVERROR_INVALIDDATA ? MovieOpenFailure::notAMovie : MovieOpenFailure::unreachable);
    // Finding the streams' parameters decodes a picture or two; one thread
    // each does that sooner than a pool made for it.
    std::vector<AVDictionary*> perStream(format->nb_streams, nullptr);
    for (auto& d : perStream) av_dict_set(&d, "threads", "1", 0);
    rc = avformat_find_stream_info(format, perStream.data());
    for (auto& d : perStream) av_dict_free(&d);
    if (rc < 0) {
        // Unlike after a failed open, the context is still alive here and must be closed.
        avformat_close_input(&format);
        return noMovieInput(error, "cannot read the stream info: " + ffmpegErrorText(rc), failure,
                            MovieOpenFailure::notAMovie);
    }
    if (failure) *failure = MovieOpenFailure::none;
    return format;
}

// `format` stays the caller's to close, on failure too. `streamIndex` is written on success only.
AVCodecContext* openTrackDecoder(AVFormatContext* format, AVMediaType type, int threads, int* streamIndex,
                                 std::string* error, int logLevelOffset, MovieOpenFailure* failure) {
    const char* track = type == AVMEDIA_TYPE_AUDIO ? "sound" : "video";
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    // FFmpeg's own "stream not found" means no such track; any other failure, such as a track
    // without a decoder, counts as `notAMovie`.
    if (index < 0 || !decoder)
        return noMovieInput(error, std::string("no ") + track + " track that can be decoded", failure,
                            index == AVERROR_STREAM_NOT_FOUND ? MovieOpenFailure::noTrack : MovieOpenFailure::notAMovie);
    // One context serves one decoder: a second call for another type would discard the track the
    // first call chose.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (!codec) return noMovieInput(error, "no memory", failure);
    int rc = avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
    if (rc >= 0) {
        if (threads > 0) codec->thread_count = threads;
        // Before opening: the decoding threads take their copies of it then.
        codec->log_level_offset = logLevelOffset;
        rc = avcodec_open2(codec, decoder, nullptr);
        if (rc < 0) {
            avcodec_free_context(&codec);
            return noMovieInput(error, "cannot open the decoder: " + ffmpegErrorText(rc), failure,
                                MovieOpenFailure::notAMovie);
        }
    } else {
        avcodec_free_context(&codec);
        return noMovieInput(error, "bad codec parameters: " + ffmpegErrorText(rc), failure,
                            MovieOpenFailure::notAMovie);
    }
    if (failure) *failure = MovieOpenFailure::none;
    *streamIndex = index;
    return codec;
}

}  // namespace velorin::avfoundation
