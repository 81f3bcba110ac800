// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the sound track of a movie with FFmpeg as 16-bit stereo PCM at one
// fixed rate, each sample placed on the movie's picture timeline (the video
// track's first picture at zero), so a player can keep the sound in step with
// the pictures.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/MediaUrl.h"

namespace velorin::avfoundation {

class MovieSoundDecoder {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    // Nothing (and `error` set) when the movie cannot be opened or has no
    // sound track that can be decoded.
    static std::unique_ptr<MovieSoundDecoder> open(const MediaSource& source, std::function<bool()> interrupted,
                                                   std::string* error = nullptr);
    ~MovieSoundDecoder();
    MovieSoundDecoder(const MovieSoundDecoder&) = delete;
    MovieSoundDecoder& operator=(const MovieSoundDecoder&) = delete;

    // Up to `frames` frames (a frame is one sample for each channel) into
    // `samples`, interleaved; 0 at the end of the track or on a failure.
    std::size_t read(int16_t* samples, std::size_t frames);
    // Skips `frames` frames; answers how many were skipped.
    std::size_t skip(std::size_t frames);
    // The picture-timeline time of the next frame read, in microseconds.
    int64_t positionMicros() const;
    // Moves to `micros` on the picture timeline (the next frame read is the
    // one at that time, or the first one after it).
    bool seek(int64_t micros);

private:
    struct Impl;
    explicit MovieSoundDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::avfoundation
