// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/AccessUnitAssembler.h"

#include <limits>
#include <utility>

#include "platform/codec/BitReader.h"

namespace velorin {

namespace {

constexpr uint32_t kUnreadable = std::numeric_limits<uint32_t>::max();
constexpr uint32_t kPartition = kUnreadable - 1;  // data partitions B and C carry no first_mb_in_slice

bool isSlice(int type) { return type >= 1 && type <= 5; }

// Non-picture units that begin an access unit when they follow a slice: SEI,
// parameter sets, SPS extension, prefix and reserved units (14 to 18).
bool beginsAfterSlice(int type) { return type == 6 || type == 7 || type == 8 || (type >= 13 && type <= 18); }

// first_mb_in_slice, the first ue(v) after the header byte. It spans at most
// five bytes; emulation-prevention bytes among the first eight are removed.
uint32_t firstMacroblock(std::span<const uint8_t> nal) {
    uint8_t bytes[8];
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
    const uint32_t value = reader.ue();
    return reader.failed() ? kUnreadable : value;
}

}  // namespace

AccessUnitAssembler::Placement AccessUnitAssembler::place(std::span<const uint8_t> nal) {
    finished_.clear();
    last_ = {};
    Placement placement;
    if (nal.empty()) return placement;
    const int type = nal[0] & 0x1F;
    if (!isSlice(type)) {
        if (type == 9 || ended_ || (hasSlice() && beginsAfterSlice(type))) beginAccessUnit();
        if (type == 10 || type == 11) endOfStream_ = true;
        return placement;
    }
    const uint32_t first = type == 3 || type == 4 ? kPartition : firstMacroblock(nal);
    // An unreadable header is taken as a picture of its own, so that it
    // spoils no neighbour.
    const bool startsPicture =
        first == 0 || first == kUnreadable || (hasSlice() && (type == 5) != (vclType_ == 5));
    if (ended_) {
        if (!startsPicture) {
            predictable_ = false;
            placement.orphan = true;
            return placement;
        }
        beginAccessUnit();
    } else if (hasSlice() && startsPicture) {
        beginAccessUnit();
    }
    placement.firstSlice = !hasSlice();
    if (placement.firstSlice && type == 5 && !predictable_) {
        // An IDR picture may start a new layout: learn it again.
        layout_.clear();
        predictable_ = true;
    }
    vclType_ = type;
    if (slices_.size() < kMaxSlices) {
        slices_.push_back(first);
    } else if (!dropped_) {
        dropped_ = true;
        current_.clear();
        currentHasSlice_ = false;
    }
    return placement;
}

bool AccessUnitAssembler::gather(std::span<const uint8_t> prefixedUnit) {
    if (dropped_) {
        const bool firstNotice = !dropReported_;
        dropReported_ = true;
        return !firstNotice;
    }
    if (current_.size() + prefixedUnit.size() > kMaxBytes) {
        dropped_ = dropReported_ = true;
        current_.clear();
        currentHasSlice_ = false;
        return false;
    }
    current_.insert(current_.end(), prefixedUnit.begin(), prefixedUnit.end());
    if (prefixedUnit.size() > 4 && isSlice(prefixedUnit[4] & 0x1F)) currentHasSlice_ = true;
    return true;
}

bool AccessUnitAssembler::complete() const {
    if (ended_ || !currentHasSlice_) return false;
    return endOfStream_ || (predictable_ && !layout_.empty() && slices_ == layout_);
}

bool AccessUnitAssembler::completedBy(std::span<const uint8_t> prefixedUnit) const {
    if (ended_ || dropped_ || prefixedUnit.size() <= 4 || !isSlice(prefixedUnit[4] & 0x1F)) return false;
    if (current_.size() + prefixedUnit.size() > kMaxBytes) return false;  // gather() drops it
    return endOfStream_ || (predictable_ && !layout_.empty() && slices_ == layout_);
}

void AccessUnitAssembler::finishWith(std::span<const uint8_t> prefixedUnit) {
    std::swap(current_, finished_);
    last_ = prefixedUnit;
    current_.clear();
    currentHasSlice_ = false;
    ended_ = true;
}

void AccessUnitAssembler::finish() {
    finished_.clear();
    last_ = {};
    if (ended_) return;
    if (currentHasSlice_ && !dropped_) std::swap(current_, finished_);
    current_.clear();
    currentHasSlice_ = false;
    ended_ = true;
}

void AccessUnitAssembler::beginAccessUnit() {
    if (!ended_ && currentHasSlice_ && !dropped_) std::swap(current_, finished_);
    // The picture just ended was whole: its layout is what the stream does.
    if (hasSlice()) {
        if (dropped_)
            predictable_ = false;
        else if (layout_.empty())
            layout_ = slices_;
        else if (slices_ != layout_)
            predictable_ = false;
    }
    clearCurrent();
}

void AccessUnitAssembler::clearCurrent() {
    current_.clear();
    currentHasSlice_ = false;
    dropped_ = dropReported_ = false;
    ended_ = false;
    endOfStream_ = false;
    vclType_ = 0;
    slices_.clear();
}

void AccessUnitAssembler::relearn() {
    layout_.clear();
    predictable_ = true;
}

void AccessUnitAssembler::reset() {
    clearCurrent();
    finished_.clear();
    last_ = {};
    relearn();
}

}  // namespace velorin
