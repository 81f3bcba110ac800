// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the first video track of a movie file or stream with FFmpeg and hands
// out its pictures, in presentation order, as BGRA pixel buffers with their
// time on the movie's own timeline (the track's first picture at zero).
//
// A movie read again from its start (a loop) that was damaged the time
// before reads the same damage again without logging it again: the first
// pass says what is wrong with it, later ones say nothing of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieInput.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace velorin::avfoundation {

struct MovieFrame {
    media::PixelBufferRef pixelBuffer;
    media::Time itemTime;  // microseconds
    media::Time duration;  // microseconds
};

class MovieDecoder {
public:
    // Pictures larger than this on either side are refused.
    static constexpr int kMaxSide = 8192;

    // `interrupted` is polled while FFmpeg waits for data; returning true makes
    // the waiting call fail at once. Nothing (and `error` and `failure` set)
    // when the movie cannot be opened or has no video track that can be
    // decoded. `threads` decode the pictures (one is quickest for a single
    // picture).
    static std::unique_ptr<MovieDecoder> open(const MediaSource& source, std::function<bool()> interrupted,
                                              std::string* error = nullptr, int threads = 2,
                                              MovieOpenFailure* failure = nullptr);
    ~MovieDecoder();
    MovieDecoder(const MovieDecoder&) = delete;
    MovieDecoder& operator=(const MovieDecoder&) = delete;

    // Pictures a read decodes but does not hand out (nor turn into BGRA):
    // those that end at or before `endingBefore`, at most `atMost` of them
    // in a row. With `fast`, the pictures no other picture needs are not even
    // decoded meanwhile: a catch-up, where a seek wants every picture exact.
    struct Skip {
        media::Time endingBefore = media::Time::invalid();
        std::size_t atMost = SIZE_MAX;
        bool fast = false;
    };

    enum class Result { frame, endOfFile, failed };
    Result read(MovieFrame& frame);
    Result read(MovieFrame& frame, const Skip& skip);
    // Back to the first picture: a seek for local files, a fresh connection
    // for streams (which often cannot seek back). `error` says why not.
    bool rewind(std::string* error = nullptr);
    // To the picture group that holds `itemTime`: the next read starts at its
    // first picture (skip to `itemTime` for the picture there). False when
    // the movie cannot seek; the decoder then reads on where it was.
    bool seek(media::Time itemTime);

    // The container's duration, or invalid when it does not know it.
    media::Time duration() const;
    // The quarter turn clockwise (0, 90, 180 or 270) that shows the pictures
    // upright, from the video track's display matrix (phones store portrait
    // movies as landscape pictures with such a matrix). Pictures come as
    // stored; whoever shows them turns them. Other angles round to the nearest
    // quarter turn; mirroring is not read.
    int rotation() const;

private:
    struct Impl;
    explicit MovieDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::avfoundation
