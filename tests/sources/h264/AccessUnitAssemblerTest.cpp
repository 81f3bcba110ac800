// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/AccessUnitAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/codec/SpsWriter.h"

using velorin::AccessUnitAssembler;
using velorin::testing::BitWriter;

namespace {

using Unit = std::vector<uint8_t>;

// A unit behind its 4-byte length: `nal`, then a byte naming the unit.
Unit prefixed(Unit nal, int id) {
    nal.push_back(static_cast<uint8_t>(id));
    const auto n = static_cast<uint32_t>(nal.size());
    Unit out(4 + nal.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
    std::copy(nal.begin(), nal.end(), out.begin() + 4);
    return out;
}

// A non-picture unit of `type`.
Unit unit(int type, int id) { return prefixed({static_cast<uint8_t>((type == 7 || type == 8 ? 0x60 : 0) | type)}, id); }

// The parameter sets the slices below are written under: a baseline SPS of
// 16x8 macroblocks (4 bits of frame_num, no picture order count field) and
// PPS `ppsId` on it.
Unit sps(int id) { return prefixed(velorin::testing::makeSps(16, 8), id); }
Unit pps(int id, uint32_t ppsId = 0) {
    BitWriter w;
    w.ue(ppsId);
    w.ue(0);     // seq_parameter_set_id
    w.bit(0);    // CAVLC
    w.bit(0);    // bottom_field_pic_order_in_frame_present_flag
    w.ue(0);     // one slice group
    w.ue(0);     // num_ref_idx_l0_default_active_minus1
    w.ue(0);     // num_ref_idx_l1_default_active_minus1
    w.bit(0);    // weighted_pred_flag
    w.bits(0, 2);  // weighted_bipred_idc
    w.ue(0);     // pic_init_qp_minus26 (se 0)
    w.ue(0);     // pic_init_qs_minus26
    w.ue(0);     // chroma_qp_index_offset
    w.bit(1);    // deblocking_filter_control_present_flag
    w.bit(0);    // constrained_intra_pred_flag
    w.bit(0);    // redundant_pic_cnt_present_flag
    Unit nal{0x68};
    const auto body = w.finish();
    nal.insert(nal.end(), body.begin(), body.end());
    return prefixed(nal, id);
}

// A slice of the picture numbered `frame` (frame_num), P or (IDR) I, at
// macroblock `firstMb`, naming PPS `ppsId`; a reference one unless
// `reference` is false. Two bytes of slice data follow its header.
struct Slice {
    uint32_t firstMb = 0;
    uint32_t frame = 1;
    bool idr = false;
    uint32_t ppsId = 0;
    bool reference = true;
};
Unit slice(int id, Slice s) {
    BitWriter w;
    w.ue(s.firstMb);
    w.ue(s.idr ? 7 : 5);  // I or P, every slice of the picture alike
    w.ue(s.ppsId);
    w.bits(s.frame, 4);
    if (s.idr) w.ue(0);   // idr_pic_id
    if (!s.idr) w.bit(0);  // num_ref_idx_active_override_flag
    if (!s.idr) w.bit(0);  // ref_pic_list_modification_flag_l0
    if (s.reference) {
        w.bit(0);  // IDR: no_output_of_prior_pics_flag; else adaptive_ref_pic_marking_mode_flag
        if (s.idr) w.bit(0);  // long_term_reference_flag
    }
    w.ue(0);  // slice_qp_delta
    w.ue(0);  // disable_deblocking_filter_idc
    w.ue(0);  // slice_alpha_c0_offset_div2
    w.ue(0);  // slice_beta_offset_div2
    w.bits(0xAA55, 16);
    const uint8_t header = static_cast<uint8_t>((s.reference ? 0x60 : 0) | (s.idr ? 5 : 1));
    Unit nal{header};
    const auto body = w.finish();
    nal.insert(nal.end(), body.begin(), body.end());
    return prefixed(nal, id);
}

// A slice whose header does not read: it names a PPS the stream never gave.
Unit damagedSlice(int id, uint32_t firstMb = 0) { return slice(id, {.firstMb = firstMb, .ppsId = 9}); }

// One sample as handed on: the names of its units, and whether its slice
// begins a picture, may begin one (another picture's, not at its first
// macroblock) or does not read. {{-n}, ...}: the picture before ended,
// told with unit n.
struct Handed {
    std::vector<int> units;
    bool first = false;
    bool other = false;
    bool unreadable = false;
    friend bool operator==(const Handed&, const Handed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Handed& h) {
    os << "{";
    for (int u : h.units) os << u << " ";
    return os << (h.first ? "first" : "") << (h.other ? "other" : "") << (h.unreadable ? "unreadable" : "") << "}";
}

Handed first(std::vector<int> units) { return {std::move(units), true}; }
Handed goesOn(std::vector<int> units) { return {std::move(units)}; }
Handed other(std::vector<int> units) { return {std::move(units), false, true}; }
Handed unreadable(std::vector<int> units) { return {std::move(units), false, false, true}; }
Handed ended(int id) { return {{-id}}; }

// Drives the assembler the way the phone decoder does: parameter sets are
// placed and given to it, not gathered; other non-picture units gathered,
// slices taken, orphans dropped. A unit named 0 ends the stream instead
// (finish()).
struct Driver {
    AccessUnitAssembler assembler;
    std::vector<Handed> handed;
    std::vector<int> orphans;

    void take(const Unit& slice, const AccessUnitAssembler::Placement& placement) {
        const auto sample = assembler.take(slice);
        EXPECT_EQ(sample.last.data(), slice.data());  // the slice itself, not a copy
        Handed h{{}, placement.firstSlice, placement.otherPicture, placement.unreadable};
        for (const auto bytes : {sample.gathered, sample.last}) {
            for (std::size_t p = 0; p + 4 <= bytes.size();) {
                const std::size_t n = std::size_t{bytes[p]} << 24 | std::size_t{bytes[p + 1]} << 16 |
                                      std::size_t{bytes[p + 2]} << 8 | bytes[p + 3];
                h.units.push_back(bytes[p + 4 + n - 1]);
                p += 4 + n;
            }
        }
        handed.push_back(h);
    }
    void feed(const std::vector<Unit>& units) {
        for (const Unit& u : units) {
            const int id = u.back();
            if (id == 0) {
                assembler.finish();
                continue;
            }
            const auto nal = std::span(u).subspan(4);
            const auto placement = assembler.place(nal);
            if (placement.endsPicture) handed.push_back(ended(id));
            if (placement.orphan) {
                orphans.push_back(id);
                continue;
            }
            const int type = u[4] & 0x1F;
            if (type == 7 || type == 8)
                assembler.useParameterSet(nal.first(nal.size() - 1));
            else if (type == 1 || type == 5)
                take(u, placement);
            else
                EXPECT_TRUE(assembler.gather(u));
        }
    }
};

const Unit kEnd = unit(9, 0);

}  // namespace

// Every slice goes on at once, behind the units placed before it; what
// begins a picture is its header read under the stream's parameter sets,
// never a layout learned from the pictures before. A stream that starts
// with pictures of one slice (a dark room cut at a byte limit) and grows to
// several: the bigger picture's later slices continue it.
TEST(AccessUnitAssembler, EachSliceGoesOnAtOnceAndPicturesBeginByTheStreamsRules) {
    struct Case {
        const char* name;
        std::vector<Unit> units;
        std::vector<Handed> handed;
    } const cases[] = {
        {"one slice a picture",
         {sps(1), pps(2), slice(3, {.frame = 0, .idr = true}), slice(4, {.frame = 1}), slice(5, {.frame = 2})},
         {first({3}), first({4}), first({5})}},
        {"one slice, then three, then one",
         {sps(1), pps(2), slice(3, {.frame = 0, .idr = true}), slice(4, {.frame = 1}),
          slice(5, {.frame = 2}), slice(6, {.firstMb = 40, .frame = 2}), slice(7, {.firstMb = 90, .frame = 2}),
          slice(8, {.frame = 3})},
         {first({3}), first({4}), first({5}), goesOn({6}), goesOn({7}), first({8})}},
        {"delimiter and SEI lead each picture, the end told with the next slice",
         {sps(1), pps(2), unit(9, 3), unit(6, 4), slice(5, {.frame = 0, .idr = true}), unit(9, 6),
          slice(7, {.frame = 1}), unit(9, 8), unit(6, 9), slice(10, {.frame = 2})},
         {first({3, 4, 5}), ended(7), first({6, 7}), ended(10), first({8, 9, 10})}},
        {"a unit between slices that plainly go on with their picture ends nothing",
         {sps(1), pps(2), slice(3, {.frame = 1}), unit(6, 4), slice(5, {.firstMb = 40, .frame = 1}),
          unit(9, 6), slice(7, {.firstMb = 90, .frame = 1})},
         {first({3}), goesOn({4, 5}), goesOn({6, 7})}},
        {"a unit between ends the picture when the next slice is another's",
         {sps(1), pps(2), slice(3, {.frame = 1}), unit(6, 4), slice(5, {.firstMb = 40, .frame = 2})},
         {first({3}), ended(5), first({4, 5})}},
        {"units of no picture go nowhere",
         {sps(1), pps(2), unit(9, 3), unit(6, 4), unit(9, 5), unit(9, 6), slice(7, {.frame = 0, .idr = true})},
         {first({6, 7})}},
        {"an IDR picture and a non-reference one begin at their first macroblock",
         {sps(1), pps(2), slice(3, {.frame = 1}), slice(4, {.firstMb = 7, .frame = 1}),
          slice(5, {.frame = 0, .idr = true}), slice(6, {.firstMb = 9, .frame = 0, .idr = true}),
          slice(7, {.frame = 1, .reference = false}), slice(8, {.firstMb = 9, .frame = 1, .reference = false}),
          slice(9, {.frame = 1})},
         {first({3}), goesOn({4}), first({5}), goesOn({6}), first({7}), goesOn({8}), first({9})}},
        {"another picture's slice past its first macroblock may begin it",
         {sps(1), pps(2), pps(10, 1), slice(3, {.frame = 1}), slice(4, {.firstMb = 7, .frame = 2}),
          slice(5, {.firstMb = 9, .frame = 2}), slice(6, {.firstMb = 7, .frame = 1, .ppsId = 1})},
         {first({3}), other({4}), other({5}), other({6})}},
        {"a slice at the first macroblock that tells no other picture goes on with this one",
         {sps(1), pps(2), slice(3, {.frame = 1}), slice(4, {.firstMb = 40, .frame = 1}), slice(5, {.frame = 1})},
         {first({3}), goesOn({4}), goesOn({5})}},
        {"a damaged header tells nothing, at the first macroblock or not",
         {sps(1), pps(2), slice(3, {.frame = 1}), damagedSlice(4), damagedSlice(5, 40),
          slice(6, {.firstMb = 90, .frame = 1})},
         {first({3}), unreadable({4}), unreadable({5}), goesOn({6})}},
        {"the end of a sequence goes before the next slice",
         {sps(1), pps(2), slice(3, {.frame = 0, .idr = true}), slice(4, {.firstMb = 5, .frame = 0, .idr = true}),
          unit(10, 5), slice(6, {.frame = 1})},
         {first({3}), goesOn({4}), first({5, 6})}},
        {"a stream that starts inside a picture",
         {sps(1), pps(2), slice(3, {.firstMb = 40, .frame = 1}), slice(4, {.firstMb = 90, .frame = 1}),
          slice(5, {.frame = 2})},
         {first({3}), goesOn({4}), first({5})}},
        {"without parameter sets a slice at the first macroblock begins a picture",
         {slice(1, {.frame = 1}), slice(2, {.firstMb = 40, .frame = 2}), slice(3, {.frame = 1}), unit(9, 4),
          slice(5, {.firstMb = 40, .frame = 1})},
         {first({1}), goesOn({2}), first({3}), ended(5), first({4, 5})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.feed(c.units);
        EXPECT_EQ(d.handed, c.handed);
        EXPECT_TRUE(d.orphans.empty());
    }
}

// A damaged header that was taken for a new picture's first (it read, at
// the first macroblock, as another picture's): the slices of the picture it
// interrupted are orphans, their picture ended; the next picture begins as
// usual.
TEST(AccessUnitAssembler, SlicesOfThePictureBeforeTheCurrentOneAreOrphans) {
    Driver d;
    d.feed({sps(1), pps(2), slice(3, {.frame = 1}), slice(4, {.frame = 5}), slice(5, {.firstMb = 40, .frame = 1}),
            slice(6, {.firstMb = 90, .frame = 1}), slice(7, {.frame = 2}), slice(8, {.firstMb = 40, .frame = 2})});
    EXPECT_EQ(d.orphans, (std::vector<int>{5, 6}));
    EXPECT_EQ(d.handed, (std::vector<Handed>{first({3}), first({4}), first({7}), goesOn({8})}));
}

// Once the stream ended inside a picture (the link closed), a slice that
// would continue it is an orphan; a slice that begins a picture goes on.
TEST(AccessUnitAssembler, ASliceAfterTheStreamEndedInsideItsPictureIsAnOrphan) {
    Driver d;
    d.feed({sps(1), pps(2), slice(3, {.frame = 1}), slice(4, {.firstMb = 40, .frame = 1}), kEnd,
            slice(5, {.firstMb = 80, .frame = 1}), slice(6, {.frame = 2}), slice(7, {.firstMb = 40, .frame = 2}),
            kEnd, kEnd, unit(9, 8), slice(9, {.frame = 3})});
    EXPECT_EQ(d.orphans, (std::vector<int>{5}));
    EXPECT_EQ(d.handed, (std::vector<Handed>{first({3}), goesOn({4}), first({6}), goesOn({7}),
                                             first({8, 9})}));
}

// Units gathered past the bound before a slice are dropped, said at once;
// the slice goes on without them, and the next gathers as usual.
TEST(AccessUnitAssembler, UnitsPastTheBoundBeforeASliceAreDropped) {
    Driver d;
    Unit big = unit(6, 2);
    big.insert(big.end() - 1, AccessUnitAssembler::kMaxBytes, 0x11);
    const Unit sei = unit(6, 1), idr = slice(3, {.frame = 0, .idr = true});
    d.assembler.place(std::span(sei).subspan(4));
    EXPECT_TRUE(d.assembler.gather(sei));
    d.assembler.place(std::span(big).subspan(4));
    EXPECT_FALSE(d.assembler.gather(big));
    d.take(idr, d.assembler.place(std::span(idr).subspan(4)));
    d.feed({unit(9, 4), slice(5, {.frame = 1})});
    EXPECT_EQ(d.handed, (std::vector<Handed>{first({3}), ended(5), first({4, 5})}));
}
