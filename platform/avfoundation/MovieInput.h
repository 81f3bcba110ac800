// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every FFmpeg reader of movies here shares: opening a source through
// its allowed protocols only, with a wait for data that a caller can cut
// short, and the text of FFmpeg's error codes.

#include <functional>
#include <string>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/codec/FFmpegErrorText.h"

extern "C" {
#include <libavutil/avutil.h>
}

struct AVCodecContext;
struct AVFormatContext;

namespace velorin::avfoundation {

using codec::ffmpegErrorText;

// What kept a movie from opening.
enum class MovieOpenFailure {
    none,
    unreachable,  // the file or the address could not be read at all
    notAMovie,    // it was read, but what it holds is no movie that can be decoded
    noTrack,      // a movie without a track of the kind asked for
};

// The opened source with its streams' information read, or nothing (and
// `error` and `failure` set). `interrupted` is polled while FFmpeg waits; it
// must live as long as the context.
AVFormatContext* openMovieInput(const MediaSource& source, const std::function<bool()>* interrupted, std::string* error,
                                MovieOpenFailure* failure = nullptr);

// An open decoder of the best track of `type` ("video", "sound" in `error`
// texts), its stream's index in `streamIndex`; every other track of `format`
// is no longer read. `threads` 0 leaves FFmpeg's choice. A `logLevelOffset`
// is added to the level of every line the decoder and its threads log.
// Nothing (and `error` set) when there is no such track or it cannot be
// decoded.
AVCodecContext* openTrackDecoder(AVFormatContext* format, AVMediaType type, int threads, int* streamIndex,
                                 std::string* error, int logLevelOffset = 0, MovieOpenFailure* failure = nullptr);

}  // namespace velorin::avfoundation
