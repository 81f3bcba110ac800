// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieFileKeeper.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "platform/files/ByteOrder.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

bool MovieFileKeeper::publishWhenWhole(int64_t wholeEnd, const Tracks& tracks, int* error) {
    if (whole_) return true;
    const auto read = [this](int64_t at, void* data, std::size_t size) { return output_.readAt(at, data, size); };
    std::optional<MovieHeader::Box> moov;
    for (const auto& box : MovieHeader::topLevel(read, wholeEnd, "mdat")) {
        if (box.type == "moov") moov = box;
        whole_ = moov && box.type == "mdat";
    }
    if (!whole_) return true;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(moov->size));
    const bool readBack = output_.readAt(moov->offset, bytes.data(), bytes.size());
    const int readError = errno;
    if (readBack) {
        MovieHeader parsed(std::move(bytes));
        if (parsed.valid()) {
            header_ = std::move(parsed);
            headerAt_ = moov->offset;
        }
    }
    if (!header_)
        // The file plays from its fragments all the same; its header keeps
        // what the muxer wrote: no durations, no gapless note, the room
        // left for that note.
        log::error("Record: cannot read back the header of " + output_.path() + ": " +
                   (readBack ? std::string("it does not parse") : std::strerror(readError)) +
                   "; the file is kept without its durations and gapless note");
    mendHeader(false, tracks);
    return output_.publish(error);
}

void MovieFileKeeper::mendHeader(bool final, const Tracks& tracks) {
    if (!header_) return;
    if (final) {
        std::map<uint32_t, int64_t> media;
        if (tracks.video) media[tracks.video] = tracks.videoOnDisk;
        if (tracks.sound) media[tracks.sound] = tracks.soundOnDisk;
        header_->setDurations(media);
    }
    if (tracks.sound) {
        // The encoder's delay is what the header's edit leaves out; sound
        // that joined after the header went out has no edit, and its first
        // samples are presented as they are.
        MovieHeader::Gapless gapless;
        gapless.priming = header_->mediaStart(tracks.sound);
        if (final && tracks.soundOnDisk > 0) {
            const int64_t presented = tracks.soundSamples + std::max<int64_t>(0, tracks.soundPadding - gapless.priming);
            gapless.samples = std::min(std::max<int64_t>(0, tracks.soundOnDisk - gapless.priming), presented);
            gapless.padding = std::max<int64_t>(0, tracks.soundOnDisk - gapless.priming - gapless.samples);
        }
        if (!header_->setGapless(gapless)) log::error("Record: no room for the sound's gapless note in " + output_.path());
    }
    if (!output_.writeAt(headerAt_, header_->bytes().data(), header_->bytes().size()))
        log::error("Record: cannot mend the header of " + output_.path());
}

void MovieFileKeeper::dropTail(int64_t wholeEnd) {
    if (output_.truncate(wholeEnd)) return;
    const std::string why = std::strerror(errno);
    const int64_t tail = output_.size() - wholeEnd;
    bool covered = tail == 0;
    if (tail >= 8) {
        // A box of type "free" from the last whole fragment to the end: with
        // a 64-bit size when the tail is longer than a 32-bit one holds.
        uint8_t box[16] = {0, 0, 0, 1, 'f', 'r', 'e', 'e'};
        std::size_t length = 16;
        if (tail <= int64_t(UINT32_MAX)) {
            bytes::putBe32(box, uint32_t(tail));
            length = 8;
        } else {
            bytes::putBe64(box + 8, uint64_t(tail));
        }
        covered = output_.writeAt(wholeEnd, box, length);
    }
    log::error("Record: cannot cut " + output_.path() + " back to its last whole fragment: " + why +
               (covered ? "; what follows it is marked as free space" : "; what follows it stays"));
}

}  // namespace velorin::avfoundation
