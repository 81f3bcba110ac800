// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/AccessUnitAssembler.h"

#include <algorithm>

#include "platform/codec/BitReader.h"

namespace velorin {

namespace {

bool isSlice(int type) { return type >= 1 && type <= 5; }

// Non-picture units that begin an access unit when they follow a slice: SEI,
// parameter sets, SPS extension, prefix and reserved units (14 to 18).
bool beginsAfterSlice(int type) { return type == 6 || type == 7 || type == 8 || (type >= 13 && type <= 18); }

// A slice header fits in the slice's first bytes but for long lists of
// weights; then the whole slice is read.
constexpr std::size_t kHeaderBytes = 64;

// Keeps `set` in `sets` in place of the one of its number.
template <class Set, class Number>
void keepByNumber(std::vector<Set>& sets, const Set& set, Number number) {
    const auto same = std::ranges::find_if(sets, [&](const Set& s) { return number(s) == number(set); });
    if (same != sets.end())
        *same = set;
    else
        sets.push_back(set);
}

}  // namespace

void AccessUnitAssembler::useParameterSet(std::span<const uint8_t> nal) {
    if (nal.empty()) return;
    if ((nal[0] & 0x1F) == 7) {
        if (const auto sps = codec::H264SequenceParameterSet::parse(nal))
            keepByNumber(sps_, *sps, [](const codec::H264SequenceParameterSet& s) { return s.spsId; });
    } else if ((nal[0] & 0x1F) == 8) {
        if (const auto pps = codec::H264PictureParameterSet::parse(nal))
            keepByNumber(pps_, *pps, [](const codec::H264PictureParameterSet& p) { return p.ppsId; });
    }
}

AccessUnitAssembler::Read AccessUnitAssembler::readHeader(std::span<const uint8_t> nal) {
    Read read;
    if (sps_.empty() || pps_.empty()) return read;
    read.underSets = true;
    if (nal.size() < 2) return read;
    const auto payload = nal.subspan(1);
    codec::unescapeRbsp(payload.first(std::min(payload.size(), kHeaderBytes)), header_);
    // The sets are those the named PPS leads to.
    codec::BitReader reader(header_);
    reader.ue();  // first_mb_in_slice
    reader.ue();  // slice_type
    const uint32_t ppsId = reader.ue();
    const auto pps = std::ranges::find_if(pps_, [&](const auto& p) { return p.ppsId == ppsId; });
    if (reader.failed() || pps == pps_.end()) return read;
    // Slices of slice groups are not read: a picture begins at its first macroblock.
    if (pps->sliceGroups > 1) {
        read.underSets = false;
        return read;
    }
    const auto sps = std::ranges::find_if(sps_, [&](const auto& s) { return s.spsId == pps->spsId; });
    if (sps == sps_.end()) return read;
    read.header = codec::H264SliceHeader::parse(nal[0], header_, *sps, pps_);
    if (!read.header && payload.size() > kHeaderBytes) {
        codec::unescapeRbsp(payload, header_);
        read.header = codec::H264SliceHeader::parse(nal[0], header_, *sps, pps_);
    }
    if (read.header) read.header->pps = nullptr;  // the sets may change under it
    return read;
}

AccessUnitAssembler::Placement AccessUnitAssembler::place(std::span<const uint8_t> nal) {
    if (taken_) {
        gathered_.clear();
        taken_ = false;
    }
    Placement placement;
    if (nal.empty()) return placement;
    const int type = nal[0] & 0x1F;
    if (!isSlice(type)) {
        if (type == 9 || (inPicture_ && !unitAfter_ && beginsAfterSlice(type))) {
            // A new access unit, should a slice not say otherwise: what was
            // gathered for one that had no slice goes.
            gathered_.clear();
            unitAfter_ = inPicture_;
        }
        return placement;
    }
    // Data partitions carry no header of the picture (B and C), or one the
    // decoder does not take (A): they go with the picture they came in.
    Read read;
    bool atTop = false;
    if (type == 1 || type == 5) {
        read = readHeader(nal);
        if (read.underSets) {
            atTop = read.header && read.header->firstMb == 0;
        } else {
            codec::unescapeRbsp(nal.subspan(1, std::min<std::size_t>(nal.size() - 1, 8)), header_);
            codec::BitReader reader(header_);
            atTop = reader.ue() == 0 && !reader.failed();
        }
    }
    const auto& header = read.header;
    placement.unreadable = read.underSets && !header && (type == 1 || type == 5);
    const bool other = header && (!current_ || header->otherPictureThan(*current_));
    if (unitAfter_) {
        // The unit between ends the picture unless this slice plainly goes on with it.
        unitAfter_ = false;
        const bool goesOn = header && !other && !atTop;
        if (!goesOn) {
            placement.endsPicture = !ended_;
            inPicture_ = ended_ = false;
        }
    }
    bool startsPicture = !inPicture_ || (atTop && (other || !read.underSets));
    if (startsPicture && header) {
        previous_ = current_;
        current_ = header;
    } else if (other && previous_ && !header->otherPictureThan(*previous_)) {
        placement.orphan = true;
        return placement;
    } else {
        placement.otherPicture = other;
    }
    if (!startsPicture && ended_) {
        placement.orphan = true;
        return placement;
    }
    inPicture_ = true;
    ended_ = false;
    placement.firstSlice = startsPicture;
    return placement;
}

bool AccessUnitAssembler::gather(std::span<const uint8_t> prefixedUnit) {
    if (gathered_.size() + prefixedUnit.size() > kMaxBytes) {
        gathered_.clear();
        return false;
    }
    gathered_.insert(gathered_.end(), prefixedUnit.begin(), prefixedUnit.end());
    return true;
}

AccessUnitAssembler::Sample AccessUnitAssembler::take(std::span<const uint8_t> prefixedSlice) {
    taken_ = true;
    return {gathered_, prefixedSlice};
}

void AccessUnitAssembler::finish() {
    if (inPicture_) ended_ = true;
}

void AccessUnitAssembler::reset() {
    gathered_.clear();
    taken_ = ended_ = inPicture_ = unitAfter_ = false;
    current_.reset();
    previous_.reset();
}

}  // namespace velorin
