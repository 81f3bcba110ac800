// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds where each picture (access unit) of a phone stream begins, and
// gathers the units that go with the next slice to the decompression
// session. It parses no more than the first fields of a slice header and
// does no I/O.
//
// A new access unit begins at an access unit delimiter; at an SEI, a
// parameter set or another non-picture unit that follows a slice; and at a
// slice that follows a slice when it starts a picture: first_mb_in_slice 0,
// another picture parameter set, an IDR slice after a non-IDR one or the
// other way round, or a reference slice after a non-reference one or the
// other way round (the H.264 rules for the first slice of a picture, for
// streams in slice order).
//
// Each slice goes on at once, behind the non-picture units placed before it
// (SEI, delimiters, end of sequence), marked when it begins a picture: the
// session decodes each slice at once, and whether a slice completed the
// picture is the decoder's to tell, by its last macroblock, not a guess from
// the pictures seen before; the next picture's beginning ends a picture
// whose last slices never came. The units before a slice are gathered
// (each behind its 4-byte length) in a buffer of the assembler's own,
// reused; the slice itself is not copied: take() hands it on borrowed,
// behind them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velorin {

class AccessUnitAssembler {
public:
    // Bound of the units gathered before one slice; beyond, they are dropped.
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

    struct Placement {
        bool firstSlice = false;    // the unit is the first slice of a new picture
        bool endsPicture = false;   // a non-picture unit that begins the next access unit after a slice
        bool orphan = false;        // a slice of a picture already ended: drop it
    };

    // Places the next unit (`nal` from its header byte on) in the stream.
    // Call for every unit, whether or not it is gathered or taken.
    Placement place(std::span<const uint8_t> nal);
    // Gathers a placed non-picture unit (the length prefix and the NAL unit)
    // to go before the next slice. False when the units gathered would
    // outgrow the bound: they are dropped.
    bool gather(std::span<const uint8_t> prefixedUnit);

    // A sample for the session: the units gathered before a slice, each
    // behind its 4-byte length, then the slice, borrowed.
    struct Sample {
        std::span<const uint8_t> gathered;
        std::span<const uint8_t> last;
        bool empty() const { return gathered.empty() && last.empty(); }
        std::size_t size() const { return gathered.size() + last.size(); }
    };
    // The placed slice (the length prefix and the NAL unit) behind the units
    // gathered before it. Valid until the next place(), and `last` only
    // while the caller's bytes are.
    Sample take(std::span<const uint8_t> prefixedSlice);

    // Ends the current picture: the stream ended, no more of its slices
    // follow; one that still comes is an orphan.
    void finish();
    // Forgets the stream.
    void reset();

private:
    std::vector<uint8_t> gathered_;  // units placed since the last slice
    bool taken_ = false;             // gathered_ went with a slice: cleared at the next place()
    bool ended_ = false;             // finish() came after the current picture's slices
    bool inPicture_ = false;         // a slice of the current picture was placed
    // The fields of the current picture's last slice that tell a new picture.
    int vclType_ = 0;
    bool reference_ = false;
    uint32_t pictureParameterSet_ = 0;
};

}  // namespace velorin
