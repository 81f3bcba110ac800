// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The header ('moov' box) of a fragmented movie as the muxer wrote it, read
// back to be mended in place: the durations of the movie, its tracks and
// their edits, which a fragmented file's header leaves at zero, and the
// gapless-playback note that tells readers how many samples of encoder
// delay open the sound. No edit changes a box's size, so the file is never
// rewritten around the header. No I/O: the caller reads and writes the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velorin::avfoundation {

class MovieHeader {
public:
    // A box at the top level of a file.
    struct Box {
        int64_t offset = 0;
        int64_t size = 0;
        std::string type;
    };
    using Reader = std::function<bool(int64_t offset, void* data, std::size_t size)>;
    // The whole top-level boxes among the first `end` bytes of a file, in
    // order, up to the first of type `until` (all of them when empty).
    static std::vector<Box> topLevel(const Reader& read, int64_t end, const std::string& until = {});

    // What the sound's first and last packets hold beyond the sound itself,
    // and how many samples of sound there are (0: not known yet).
    struct Gapless {
        int64_t priming = 0;
        int64_t padding = 0;
        int64_t samples = 0;
    };
    // The metadata text the muxer is given to reserve the note's room: its
    // atom (a QuickTime user-data text or an MPEG-4 item) is as large as the
    // note's.
    static std::string reservedText(bool quickTime);

    // The bytes of a whole 'moov' box; valid() is false when they are not one.
    explicit MovieHeader(std::vector<uint8_t> moov);
    bool valid() const { return valid_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Each track's media duration in its own time scale, by track id (tracks
    // not named, and those of duration 0, keep theirs). A track's edit and
    // header take what it presents (the media less the edit's start), in the
    // movie's time scale; the movie the longest. A value its field cannot
    // hold is written as unknown (all ones).
    void setDurations(const std::map<uint32_t, int64_t>& mediaDurations);
    // Writes the note over its reserved room or over an earlier note; false
    // when the header holds neither.
    bool setGapless(const Gapless& gapless);
    // Where the track's first edit that shows media starts, in the track's
    // time scale; 0 when it has no such edit.
    int64_t mediaStart(uint32_t trackId) const;

private:
    struct Field {
        std::size_t at = 0;  // where the value starts
        bool wide = false;   // 64 bits (version 1) or 32
    };
    struct Track {
        uint32_t id = 0;
        uint32_t timescale = 0;
        Field header, media;       // tkhd, mdhd durations
        std::vector<Field> edits;  // elst segment durations
        std::vector<int64_t> editStarts;  // their media times (-1: an empty edit)
    };
    void parseTrack(std::size_t begin, std::size_t end);
    uint64_t get(const Field& field) const;
    void put(const Field& field, uint64_t value);

    std::vector<uint8_t> bytes_;
    bool valid_ = false;
    uint32_t movieTimescale_ = 0;
    Field movieDuration_;
    std::vector<Track> tracks_;
};

}  // namespace velorin::avfoundation
