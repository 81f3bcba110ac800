// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Gathers the NAL units of one phone stream into access units (all the units
// of one picture), so that a picture cut into several slices reaches the
// decompression session whole. It parses no more than the first field of a
// slice header and does no I/O.
//
// A new access unit begins at an access unit delimiter; at an SEI, a
// parameter set or another non-picture unit that follows a slice; and at a
// slice that follows a slice when it starts a picture: first_mb_in_slice 0,
// or an IDR slice after a non-IDR one or the other way round (the H.264 rules
// for the first slice of a picture, for streams in slice order). A picture is
// then complete when the next access unit begins, or at an end of sequence
// or stream.
//
// So that a picture need not wait for its successor, the assembler learns
// the stream's slice layout (the first_mb_in_slice of each slice): once a
// picture has been seen whole, a picture whose slices repeat that layout is
// complete with its last slice (a single-slice stream, or a fixed number of
// slices a picture). A stream whose layout changes from picture to picture
// (slices cut by a byte limit) is not predicted until its next IDR picture;
// nor after a slice turned up for a picture already handed on (an orphan,
// which is dropped: that picture went without it).
//
// Units are gathered as they are given (each behind its 4-byte length) in a
// buffer of the assembler's own, reused from picture to picture. The unit
// that completes a picture need not be copied: finishWith() hands the
// picture on as the units gathered before it and that unit, borrowed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velorin {

class AccessUnitAssembler {
public:
    // Bounds of one access unit; beyond either the picture is dropped.
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;
    static constexpr std::size_t kMaxSlices = 65536;  // a 4096x4096 picture's macroblocks

    struct Placement {
        bool firstSlice = false;  // the unit is the first slice of a new picture
        bool orphan = false;      // a slice of a picture already handed on: drop it
    };

    // Places the next unit (`nal` from its header byte on) in the stream.
    // When it begins a new access unit, the one gathered so far is finished
    // (see finished()). Call for every unit, whether or not it is gathered.
    Placement place(std::span<const uint8_t> nal);
    // Gathers a placed unit (the length prefix and the NAL unit) into the
    // current access unit. False, once per picture, when the picture grew
    // past the bounds: it is dropped, and the rest of it is ignored.
    bool gather(std::span<const uint8_t> prefixedUnit);
    // Whether the current access unit is known to be complete already: its
    // slices repeat the learned layout, or an end of sequence or stream came.
    bool complete() const;
    // Whether the placed unit, were it gathered, would complete the current
    // access unit (then finishWith() can take it in place of gather()).
    bool completedBy(std::span<const uint8_t> prefixedUnit) const;
    // Finishes the current access unit now (its picture is complete).
    void finish();
    // Finishes the current access unit with the placed unit as its last,
    // without copying it: the picture is the units gathered so far, then
    // that one. Call only when completedBy() said so.
    void finishWith(std::span<const uint8_t> prefixedUnit);

    // An access unit handed on: its units, each behind its 4-byte length,
    // in two parts, the gathered ones and (after finishWith()) the last one.
    struct Finished {
        std::span<const uint8_t> gathered;
        std::span<const uint8_t> last;
        bool empty() const { return gathered.empty() && last.empty(); }
        std::size_t size() const { return gathered.size() + last.size(); }
    };
    // The access unit finished by the last place(), finish() or
    // finishWith(); empty when it held no gathered slice. Valid until the
    // next of these calls, and `last` only while the caller's bytes are.
    Finished finished() const { return {finished_, last_}; }
    // Forgets the learned slice layout (the stream changes its size).
    void relearn();
    // Forgets the stream.
    void reset();

private:
    bool hasSlice() const { return !slices_.empty(); }
    void beginAccessUnit();
    void clearCurrent();

    std::vector<uint8_t> current_;   // gathered units of the current access unit
    std::vector<uint8_t> finished_;  // the last finished one
    std::span<const uint8_t> last_;  // ... and its borrowed last unit
    bool currentHasSlice_ = false;   // a slice was gathered into current_
    bool dropped_ = false;           // the current access unit outgrew the bounds
    bool dropReported_ = false;      // gather() said so
    bool ended_ = false;             // the current access unit was finished early
    bool endOfStream_ = false;       // an end of sequence or stream came
    int vclType_ = 0;                // NAL type of the current picture's slices
    std::vector<uint32_t> slices_;   // first_mb_in_slice of the current picture's slices
    std::vector<uint32_t> layout_;   // ... of the last picture seen whole
    bool predictable_ = true;
};

}  // namespace velorin
