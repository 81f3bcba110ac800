// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds where each picture (access unit) of a phone stream begins, and
// gathers the units that go with the next slice to the decompression
// session. It reads no more of a slice than its header and does no I/O.
//
// A slice begins a picture when its header, read under the stream's
// parameter sets, starts at the first macroblock and differs from the
// current picture's first slice in a field H.264 sets consecutive pictures
// apart with (frame_num, the picture parameter set, field, IDR or not and
// idr_pic_id, reference or not, picture order count); as the decoder tells
// a picture's beginning, and so that a damaged header never splits a
// picture. A slice whose header does not read under the parameter sets
// (damaged, or naming sets the stream never gave) tells nothing: it goes
// with the picture it came in, whose decoder refuses it as it would in the
// whole picture. A readable slice of another picture that does not start at
// the first macroblock is marked (otherPicture): its picture's first slices
// were lost or damaged, and it begins its picture should the decoder have
// finished the one before. A slice of the picture before the current one (a
// damaged header was taken for a new picture's first) is an orphan: its
// picture was ended, and it must begin no other.
//
// An access unit delimiter, an SEI, a parameter set or another non-picture
// unit after a slice ends the picture, told with the next slice unless that
// slice plainly goes on with the picture (the same picture's fields, not at
// its first macroblock): then the unit between them was damaged or out of
// place and ends nothing. Where the stream's parameter sets give no
// readable header (none yet, slice groups), a slice at the first macroblock
// begins a picture and a non-picture unit after a slice ends it.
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
#include <optional>
#include <span>
#include <vector>

#include "platform/codec/H264PictureParameterSet.h"
#include "platform/codec/H264SequenceParameterSet.h"
#include "platform/codec/H264SliceHeader.h"

namespace velorin {

class AccessUnitAssembler {
public:
    // Bound of the units gathered before one slice; beyond, they are dropped.
    static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

    struct Placement {
        bool firstSlice = false;    // the unit is the first slice of a new picture
        bool endsPicture = false;   // the picture before the unit ended (a non-picture unit came after it)
        bool orphan = false;        // a slice of a picture already ended: drop it
        // A slice that does not begin a picture, whose header says it
        // belongs to another than the current one: the first slices of its
        // picture were lost or damaged (or its own header was). It begins
        // its picture should the decoder have finished the one before.
        bool otherPicture = false;
        // A slice whose header does not read under the parameter sets
        // before it: the decoder refuses it.
        bool unreadable = false;
    };

    // A parameter set of the stream (an SPS or a PPS, the NAL unit from its
    // header byte on), under which slice headers are read: each replaces the
    // one of its kind and number. One that does not parse changes nothing.
    void useParameterSet(std::span<const uint8_t> nal);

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
    // The header of a slice (type 1 or 5) when it reads; and whether the
    // stream's sets read headers at all (some SPS and PPS, the named PPS
    // without slice groups): a header that does not read under them is
    // damaged.
    struct Read {
        std::optional<codec::H264SliceHeader> header;
        bool underSets = false;
    };
    Read readHeader(std::span<const uint8_t> nal);

    std::vector<uint8_t> gathered_;  // units placed since the last slice
    bool taken_ = false;             // gathered_ went with a slice: cleared at the next place()
    bool ended_ = false;             // finish() came after the current picture's slices
    bool inPicture_ = false;         // a slice of the current picture was placed
    bool unitAfter_ = false;         // a non-picture unit came after its slices
    std::vector<codec::H264SequenceParameterSet> sps_;  // one of each number given
    std::vector<codec::H264PictureParameterSet> pps_;
    std::vector<uint8_t> header_;  // a slice's first bytes, unescaped
    // The first readable slice of the current picture, and of the one
    // before it (their `pps` not kept).
    std::optional<codec::H264SliceHeader> current_;
    std::optional<codec::H264SliceHeader> previous_;
};

}  // namespace velorin
