// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps a movie file that is written in fragments: the file gets its name
// once it holds a fragment with a picture; the header, which the muxer
// writes once with the first fragment, is read back then and mended in
// place (the durations of what is on disk, the sound's gapless note); and
// what a failed write left after the last whole fragment goes.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/avfoundation/FileOutput.h"
#include "platform/avfoundation/MovieHeader.h"

namespace velorin::avfoundation {

class MovieFileKeeper {
public:
    // What the header is mended with. Tracks are numbered from one, 0 for
    // none; lengths in each track's time scale.
    struct Tracks {
        uint32_t video = 0, sound = 0;
        int64_t videoOnDisk = 0, soundOnDisk = 0;
        int64_t soundSamples = 0;  // of sound put in, silence included
        int64_t soundPadding = 0;  // the encoder's delay, in samples
    };

    bool open(const std::string& path, int* error) { return output_.open(path, error); }
    FileOutput& output() { return output_; }
    const FileOutput& output() const { return output_; }
    // A fragment with a picture is on disk.
    bool whole() const { return whole_; }

    // Once the first `wholeEnd` bytes hold a fragment: reads the header back,
    // gives it its gapless note and names the file. False when the name
    // cannot be given, errno in `error`.
    bool publishWhenWhole(int64_t wholeEnd, const Tracks& tracks, int* error);
    // The header mended in place: the note, and with `final` the durations.
    void mendHeader(bool final, const Tracks& tracks);
    // What a failed write left after the last whole fragment goes: cut off,
    // or where the cut fails, covered by a free box that readers skip.
    void dropTail(int64_t wholeEnd);

private:
    FileOutput output_;
    bool whole_ = false;
    // The header as the muxer wrote it with the first fragment (it never
    // writes it again), read back once and mended from here on.
    std::optional<MovieHeader> header_;
    int64_t headerAt_ = 0;
};

}  // namespace velorin::avfoundation
