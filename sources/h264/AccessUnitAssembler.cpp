// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/AccessUnitAssembler.h"

#include <limits>

#include "platform/codec/BitReader.h"

namespace velorin {

namespace {

constexpr uint32_t kUnreadable = std::numeric_limits<uint32_t>::max();

bool isSlice(int type) { return type >= 1 && type <= 5; }

// Non-picture units that begin an access unit when they follow a slice: SEI,
// parameter sets, SPS extension, prefix and reserved units (14 to 18).
bool beginsAfterSlice(int type) { return type == 6 || type == 7 || type == 8 || (type >= 13 && type <= 18); }

// The first fields of a slice header: first_mb_in_slice, slice_type and
// pic_parameter_set_id, ue(v) each after the header byte. Together they span
// at most 15 bytes; emulation-prevention bytes among them are removed.
struct SliceStart {
    uint32_t firstMacroblock = kUnreadable;
    uint32_t pictureParameterSet = kUnreadable;
};

SliceStart sliceStart(std::span<const uint8_t> nal) {
    uint8_t bytes[16];
    std::size_t n = 0;
    int zeros = 0;
    for (std::size_t i = 1; i < nal.size() && n < sizeof bytes; ++i) {
        const uint8_t b = nal[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        bytes[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    codec::BitReader reader({bytes, n});
    SliceStart start;
    const uint32_t first = reader.ue();
    if (reader.failed()) return start;
    start.firstMacroblock = first;
    reader.ue();  // slice_type
    const uint32_t set = reader.ue();
    if (!reader.failed()) start.pictureParameterSet = set;
    return start;
}

}  // namespace

AccessUnitAssembler::Placement AccessUnitAssembler::place(std::span<const uint8_t> nal) {
    if (taken_) {
        gathered_.clear();
        taken_ = false;
    }
    Placement placement;
    if (nal.empty()) return placement;
    const int type = nal[0] & 0x1F;
    if (!isSlice(type)) {
        if (type == 9 || (inPicture_ && beginsAfterSlice(type))) {
            // A new access unit: what was gathered for one that had no slice goes.
            gathered_.clear();
            placement.endsPicture = inPicture_ && !ended_;
            inPicture_ = ended_ = false;
        }
        return placement;
    }
    bool startsPicture = !inPicture_;
    // Data partitions B and C carry no slice header: they continue their picture.
    if (type != 3 && type != 4) {
        const SliceStart start = sliceStart(nal);
        const bool reference = (nal[0] & 0x60) != 0;
        // An unreadable header is taken as a picture of its own, so that it
        // spoils no neighbour.
        startsPicture = startsPicture || start.firstMacroblock == 0 || start.firstMacroblock == kUnreadable ||
                        (type == 5) != (vclType_ == 5) || reference != reference_ ||
                        start.pictureParameterSet != pictureParameterSet_;
        if (startsPicture) {
            vclType_ = type;
            reference_ = reference;
            pictureParameterSet_ = start.pictureParameterSet;
        }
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
    taken_ = ended_ = inPicture_ = false;
    vclType_ = 0;
    reference_ = false;
    pictureParameterSet_ = 0;
}

}  // namespace velorin
