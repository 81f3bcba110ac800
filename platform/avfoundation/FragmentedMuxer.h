// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The muxer of a movie written in fragments, and what of each track is whole
// on disk.
//
// A fragment begins at every video key frame and after a quarter of a second
// at the latest, so that a process that dies loses little more than what the
// encoder still held. The header waits for the first fragment so that it can
// carry the tracks' start offsets (the encoders' delay), as an unfragmented
// file's would. Packets go to the muxer as the encoders give them, neither
// track waiting for the other's (a fragment holds each track's samples apart
// anyway), but for the last picture's, which waits for the next so that it
// lasts until that one: pictures keep their times however far apart. The muxer hands a fragment over in one go, so the end of the file
// after a write is a fragment's end.

#include <cstdint>
#include <string>

#include "platform/avfoundation/AssetWriter.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace velorin::avfoundation {

class FragmentedMuxer {
public:
    // Where a track's packets reach, in its stream's time base.
    struct Span {
        int64_t first = INT64_MIN;  // none yet
        int64_t end = INT64_MIN;
        int64_t length() const { return first == INT64_MIN ? 0 : end - first; }
    };
    // What a write did to the file.
    struct Written {
        int error = 0;       // FFmpeg's code of a failed write, or 0
        bool grew = false;   // the file is longer: a whole fragment (or the header) more is on disk
        bool ok() const { return error == 0; }
    };
    enum Track { video = 0, sound = 1 };

    FragmentedMuxer() = default;
    ~FragmentedMuxer();
    FragmentedMuxer(const FragmentedMuxer&) = delete;
    FragmentedMuxer& operator=(const FragmentedMuxer&) = delete;

    // The muxer of `type` writing through `io`; false with the cause in
    // `error` when there is none.
    bool create(FileType type, AVIOContext* io, std::string* error);
    // Whether the encoders keep their parameter sets for the header.
    bool wantsGlobalHeader() const;
    // A stream for the encoder's packets; nothing when none can be made.
    AVStream* addStream(const AVCodecContext* codec, Track track);
    // The header, with room for the sound's gapless note when `withSound`
    // (it goes out with the first fragment). FFmpeg's code on failure.
    int writeHeader(FileType type, bool withSound);

    // One packet, or a flush (null), then what reached the disk. A picture's
    // packet goes on with the next picture's (or the trailer), lasting until
    // that one's time.
    Written mux(AVPacket* packet);
    Written writeTrailer();
    // What the muxer gave out so far put on disk.
    Written commit() { return commit(given_); }

    // Whether the muxer would go on waiting for sound before its first
    // fragment although a picture that long is there (longer once sound is
    // known to come).
    bool soundOverdue(bool soundCame) const;
    // The output is no longer the muxer's (before the file is closed).
    void release();

    AVStream* stream(Track track) const { return track == video ? videoStream_ : soundStream_; }
    const Span& onDisk(Track track) const { return onDisk_[track]; }
    int64_t wholeEnd() const { return wholeEnd_; }

private:
    Written commit(const Span (&before)[2]);
    Written write(AVPacket* packet);
    Track trackOf(int streamIndex) const;

    AVFormatContext* format_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    Span given_[2];    // what went to the muxer, video and sound
    Span onDisk_[2];   // what of it is in whole fragments on disk
    int64_t wholeEnd_ = 0;  // bytes on disk up to the last whole fragment
    AVPacket* heldVideo_ = nullptr;  // the last picture's packet, until the next one's
    bool holding_ = false;
};

}  // namespace velorin::avfoundation
