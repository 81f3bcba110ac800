// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files/ByteOrder.h"

namespace velorin::avfoundation {

namespace {

// The iTunes gapless note: a free-form item "iTunSMPB" of the mean
// "com.apple.iTunes", as FFmpeg and Apple's readers know it.
constexpr const char* kNoteName = "iTunSMPB";
// Its 16 characters and the name's 8 are the 12 + 16 and 12 + 8 counted in kNoteSize; a name of
// another length needs that sum and the 48 in setGapless changed with it.
constexpr const char* kNoteMean = "com.apple.iTunes";
// " 00000000 PPPPPPPP RRRRRRRR SSSSSSSSSSSSSSSS" and eight more zero words.
constexpr std::size_t kNoteTextSize = 1 + 8 + 1 + 8 + 1 + 8 + 1 + 16 + 8 * 9;
// The note's atom: '----' holding 'mean', 'name' and 'data'.
constexpr std::size_t kNoteSize = 8 + (12 + 16) + (12 + 8) + (16 + kNoteTextSize);
// What sits before the text in a QuickTime user-data text (size, type,
// length, language) and in an MPEG-4 item (size, type, then the 'data'
// atom's size, type, type code and locale).
constexpr std::size_t kQuickTimeTextHeader = 12;
constexpr std::size_t kItemTextHeader = 24;

using bytes::be32;
using bytes::be64;
using bytes::putBe32;
using bytes::putBe64;

// Offsets count from the start of the whole byte vector, not from the parent box, so they index it
// directly; `body` lies past the box's own header and `end` one past its last byte.
struct Child {
    std::string type;
    std::size_t body = 0, end = 0;
};

// The boxes inside [begin, end) of `bytes`; stops at one that does not fit.
std::vector<Child> children(const std::vector<uint8_t>& bytes, std::size_t begin, std::size_t end) {
    std::vector<Child> found;
    for (std::size_t at = begin; at + 8 <= end;) {
        uint64_t size = be32(&bytes[at]);
        std::size_t header = 8;
        if (size == 1) {
            if (at + 16 > end) break;
            size = be64(&bytes[at + 8]);
            header = 16;
        } else if (size == 0) {
            // A size of 0 is taken as running to the end of the enclosing range, which makes this
            // box the last one found.
            size = end - at;
        }
        // With a 64-bit size of 0 the walk would never advance, and a box reaching past `end`
        // would lead callers to read outside its parent. The boxes found before it are still
        // returned.
        if (size < header || size > end - at) break;
        found.push_back({std::string(reinterpret_cast<const char*>(&bytes[at + 4]), 4), at + header, at + size});
        at += size;
    }
    return found;
}

// The first match wins. The pointer leads into `list`, so the caller has to keep that vector alive
// while using it.
const Child* childOf(const std::vector<Child>& list, const char* type) {
    for (const auto& child : list)
        if (child.type == type) return &child;
    return nullptr;
}

// Rounds to the nearest unit, with a 128-bit product so that long tracks cannot overflow it: 1000
// units at 44100 become (1000000 + 22050) / 44100 = 23 at 1000.
int64_t rescale(int64_t value, uint32_t to, uint32_t from) {
    if (from == 0) return 0;
    return static_cast<int64_t>((static_cast<__int128>(value) * to + from / 2) / from);
}

// The result is exactly kNoteSize bytes: the text is 44 characters plus eight words of 9, so 116,
// and the boxes add up to 8 + 28 + 20 + (16 + 116) = 188.
std::vector<uint8_t> noteAtom(const MovieHeader::Gapless& g) {
    // %08X sets a least width, not a greatest, so a value above 32 bits would lengthen the text
    // past its room; negative ones become 0.
    const auto word = [](int64_t v) { return unsigned(std::clamp<int64_t>(v, 0, 0xFFFFFFFF)); };
    char text[kNoteTextSize + 1];
    std::snprintf(text, sizeof text, " %08X %08X %08X %016llX", 0u, word(g.priming), word(g.padding),
                  static_cast<unsigned long long>(std::max<int64_t>(g.samples, 0)));
    std::string note(text);
    for (int i = 0; i < 8; ++i) note += " 00000000";
    // Starts zero-filled, so the version, flags and locale fields that `p` merely steps over below
    // are already right.
    std::vector<uint8_t> atom(kNoteSize);
    uint8_t* p = atom.data();
    auto box = [&p](std::size_t size, const char* type) {
        putBe32(p, uint32_t(size));
        std::memcpy(p + 4, type, 4);
        p += 8;
    };
    box(kNoteSize, "----");
    box(12 + std::strlen(kNoteMean), "mean");
    p += 4;  // version and flags
    std::memcpy(p, kNoteMean, std::strlen(kNoteMean));
    p += std::strlen(kNoteMean);
    box(12 + std::strlen(kNoteName), "name");
    p += 4;
    std::memcpy(p, kNoteName, std::strlen(kNoteName));
    p += std::strlen(kNoteName);
    box(16 + note.size(), "data");
    putBe32(p, 1);  // UTF-8 text
    p += 8;         // and the locale
    std::memcpy(p, note.data(), note.size());
    return atom;
}

}  // namespace

// Fetches box headers only, 8 or 16 bytes each, so large media boxes cost no more than small ones.
// A failed read ends the walk with what was found so far.
std::vector<MovieHeader::Box> MovieHeader::topLevel(const Reader& read, int64_t end, const std::string& until) {
    std::vector<Box> boxes;
    for (int64_t at = 0; at + 8 <= end;) {
        uint8_t head[16];
        if (!read(at, head, 8)) break;
        int64_t size = be32(head);
        if (size == 1) {
            if (at + 16 > end || !read(at + 8, head + 8, 8)) break;
            size = static_cast<int64_t>(be64(head + 8));
        }
        // A 64-bit size with its top bit set has turned negative and stops here too. Unlike in
        // children(), a size of 0 also ends the walk.
        if (size < 8 || size > end - at) break;
        boxes.push_back({at, size, std::string(reinterpret_cast<const char*>(head + 4), 4)});
        if (boxes.back().type == until) break;
        at += size;
    }
    return boxes;
}

std::string MovieHeader::reservedText(bool quickTime) {
    // 188 - 12 = 176 characters for QuickTime, 188 - 24 = 164 for an MPEG-4 item. setGapless
    // searches for this same text, so both depend on its exact wording.
    const std::size_t size = kNoteSize - (quickTime ? kQuickTimeTextHeader : kItemTextHeader);
    std::string text = "velorin: room for the gapless note";
    text.resize(size, '.');
    return text;
}

MovieHeader::MovieHeader(std::vector<uint8_t> moov) : bytes_(std::move(moov)) {
    const auto top = children(bytes_, 0, bytes_.size());
    // Returning here leaves valid_ false, and then setDurations and setGapless change nothing.
    if (top.size() != 1 || top[0].type != "moov" || top[0].end != bytes_.size()) return;
    for (const auto& child : children(bytes_, top[0].body, top[0].end)) {
        // Version 1 has 64-bit times, so its duration takes bytes 24 to 32 of the body; in version
        // 0 it takes 16 to 20. The one test covers both.
        if (child.type == "mvhd" && child.end - child.body >= 32) {  // either version's duration
            const bool wide = bytes_[child.body] == 1;
            movieTimescale_ = be32(&bytes_[child.body + (wide ? 20 : 12)]);
            movieDuration_ = {child.body + (wide ? 24 : 16), wide};
        } else if (child.type == "trak") {
            parseTrack(child.body, child.end);
        }
    }
    // A zero time scale, which is also what a missing mvhd leaves, gives durations no unit to be
    // written in.
    valid_ = movieTimescale_ != 0;
}

void MovieHeader::parseTrack(std::size_t begin, std::size_t end) {
    Track track;
    const auto parts = children(bytes_, begin, end);
    const Child* header = childOf(parts, "tkhd");
    const Child* mdia = childOf(parts, "mdia");
    // A track that lacks a needed box is left out of tracks_ altogether; the other tracks can
    // still be mended.
    if (!header || !mdia || header->end - header->body < 36) return;  // either version's duration
    const bool wide = bytes_[header->body] == 1;
    track.id = be32(&bytes_[header->body + (wide ? 20 : 12)]);
    track.header = {header->body + (wide ? 28 : 20), wide};
    const auto media = children(bytes_, mdia->body, mdia->end);
    const Child* mdhd = childOf(media, "mdhd");
    if (!mdhd || mdhd->end - mdhd->body < 20 || (bytes_[mdhd->body] == 1 && mdhd->end - mdhd->body < 32)) return;
    const bool mediaWide = bytes_[mdhd->body] == 1;
    track.timescale = be32(&bytes_[mdhd->body + (mediaWide ? 20 : 12)]);
    track.media = {mdhd->body + (mediaWide ? 24 : 16), mediaWide};
    const Child* edts = childOf(parts, "edts");
    const auto edits = edts ? children(bytes_, edts->body, edts->end) : std::vector<Child>();
    if (const Child* elst = childOf(edits, "elst"); elst && elst->end - elst->body >= 8) {
        const bool editWide = bytes_[elst->body] == 1;
        const std::size_t entry = editWide ? 20 : 12;
        const uint32_t count = be32(&bytes_[elst->body + 4]);
        // Dividing the room by the entry size avoids a product that a huge count could inflate. If
        // the entries do not fit, the track is treated as having no edits.
        if (count <= (elst->end - elst->body - 8) / entry)
            for (uint32_t i = 0; i < count; ++i) {
                const std::size_t at = elst->body + 8 + i * entry;
                track.edits.push_back({at, editWide});
                // The signed 32-bit cast widens 0xFFFFFFFF to -1, so an empty edit looks the same
                // in both versions.
                track.editStarts.push_back(editWide ? static_cast<int64_t>(be64(&bytes_[at + 8]))
                                                    : static_cast<int32_t>(be32(&bytes_[at + 4])));
            }
    }
    tracks_.push_back(std::move(track));
}

uint64_t MovieHeader::get(const Field& field) const {
    return field.wide ? be64(&bytes_[field.at]) : be32(&bytes_[field.at]);
}

// The width comes from the parsed box and is never changed, so nothing after the field moves.
void MovieHeader::put(const Field& field, uint64_t value) {
    if (field.wide) putBe64(&bytes_[field.at], value);
    else putBe32(&bytes_[field.at], value > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(value));
}

// Edit lengths are worked out from the media and the edit's start, not from the length stored
// before, so a repeated call with newer durations does not add up errors.
void MovieHeader::setDurations(const std::map<uint32_t, int64_t>& mediaDurations) {
    if (!valid_) return;
    uint64_t longest = 0;
    for (const Track& track : tracks_) {
        const auto it = mediaDurations.find(track.id);
        if (it != mediaDurations.end() && it->second > 0 && track.timescale) {
            const int64_t media = it->second;
            put(track.media, uint64_t(media));
            int64_t presented = 0;
            bool edited = false;
            for (std::size_t i = 0; i < track.edits.size(); ++i) {
                if (track.editStarts[i] == -1) {
                    presented += static_cast<int64_t>(get(track.edits[i]));  // an empty edit keeps its length
                } else if (!edited) {
                    // Only the first edit that shows media is written, and it takes everything
                    // from its start on. With 49024 units at 48000, a start of 1024 and a movie
                    // scale of 1000, its length is 1000; an empty edit of 500 makes the track
                    // present 1500.
                    const int64_t length =
                        rescale(std::max<int64_t>(0, media - track.editStarts[i]), movieTimescale_, track.timescale);
                    put(track.edits[i], uint64_t(length));
                    presented += length;
                    edited = true;
                }
            }
            if (!edited) presented += rescale(media, movieTimescale_, track.timescale);
            put(track.header, uint64_t(presented));
        }
        // Read after the track's header is written, and for tracks not named as well, so the movie
        // is never shorter than a track that kept its old duration.
        longest = std::max(longest, get(track.header));
    }
    put(movieDuration_, longest);
}

// MovieFileKeeper uses this as the sound's priming; a negative start counts as 0.
int64_t MovieHeader::mediaStart(uint32_t trackId) const {
    for (const Track& track : tracks_)
        if (track.id == trackId)
            for (const int64_t start : track.editStarts)
                if (start != -1) return std::max<int64_t>(start, 0);
    return 0;
}

bool MovieHeader::setGapless(const Gapless& gapless) {
    if (!valid_) return false;
    const auto find = [this](const std::string& text) {
        const auto it = std::search(bytes_.begin(), bytes_.end(), text.begin(), text.end());
        return it == bytes_.end() ? std::string::npos : std::size_t(it - bytes_.begin());
    };
    // The size must equal the note's exactly, since the copy below replaces the whole atom, size
    // and type included, and must end where the old one did.
    const auto sizeAt = [this](std::size_t at, const char* type) {
        return at + kNoteSize <= bytes_.size() && be32(&bytes_[at]) == kNoteSize &&
               (!type || std::memcmp(&bytes_[at + 4], type, 4) == 0);
    };
    std::size_t at = std::string::npos;
    // The shorter item text is the beginning of the QuickTime one, so the longer is looked for
    // first.
    for (const bool quickTime : {true, false}) {
        const std::size_t header = quickTime ? kQuickTimeTextHeader : kItemTextHeader;
        const std::size_t text = find(reservedText(quickTime));
        if (text != std::string::npos && text >= header && sizeAt(text - header, nullptr) &&
            (quickTime || std::memcmp(&bytes_[text - header + 12], "data", 4) == 0)) {
            at = text - header;
            break;
        }
    }
    // The first note overwrites the reserved text, so later calls arrive here. The 48 is 8 for the
    // outer header, 28 for 'mean' and 12 for the start of 'name'.
    if (at == std::string::npos) {
        // An earlier note: its name lies 48 bytes into it.
        const std::size_t name = find(kNoteName);
        if (name == std::string::npos || name < 48 || !sizeAt(name - 48, "----")) return false;
        at = name - 48;
    }
    const auto atom = noteAtom(gapless);
    std::copy(atom.begin(), atom.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

}  // namespace velorin::avfoundation
