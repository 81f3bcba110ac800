// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/AccessUnitAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using velorin::AccessUnitAssembler;

namespace {

using Unit = std::vector<uint8_t>;

// A unit behind its 4-byte length: the header byte of `type` (nal_ref_idc 0
// with `reference` false), for a slice first_mb_in_slice, slice_type 0 and
// pic_parameter_set_id as ue(v), and last a byte naming the unit.
Unit unit(int type, int id, uint32_t firstMb = 0, uint32_t pps = 0, bool reference = true) {
    Unit nal{static_cast<uint8_t>((reference ? (type == 1 ? 0x40 : 0x60) : 0) | type)};
    if (type == 1 || type == 5) {
        std::vector<bool> bits;
        for (const uint32_t value : {firstMb, 0u, pps}) {
            const uint64_t code = uint64_t{value} + 1;
            int width = 0;
            for (uint64_t v = code; v; v >>= 1) ++width;
            bits.insert(bits.end(), static_cast<std::size_t>(width - 1), false);
            for (int b = width - 1; b >= 0; --b) bits.push_back((code >> b) & 1);
        }
        while (bits.size() % 8) bits.push_back(true);
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            uint8_t byte = 0;
            for (std::size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte << 1 | bits[i + k]);
            nal.push_back(byte);
        }
        nal.insert(nal.end(), {0xAA, 0x55});
    }
    nal.push_back(static_cast<uint8_t>(id));
    const auto n = static_cast<uint32_t>(nal.size());
    Unit out(4 + nal.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
    std::copy(nal.begin(), nal.end(), out.begin() + 4);
    return out;
}

// One sample as handed on: the names of its units, and whether its slice
// begins a picture. {{-n}, false}: unit n, not a slice, ended the picture
// before it.
struct Handed {
    std::vector<int> units;
    bool first;
    friend bool operator==(const Handed&, const Handed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Handed& h) {
    os << "{";
    for (int u : h.units) os << u << " ";
    return os << (h.first ? "first}" : "}");
}

// Drives the assembler the way the phone decoder does: parameter sets are
// placed but not gathered, other non-picture units gathered, slices taken,
// orphans dropped. A unit named 0 ends the stream instead (finish()).
struct Driver {
    AccessUnitAssembler assembler;
    std::vector<Handed> handed;
    std::vector<int> orphans;

    void take(const Unit& slice, bool first) {
        const auto sample = assembler.take(slice);
        EXPECT_EQ(sample.last.data(), slice.data());  // the slice itself, not a copy
        Handed h{{}, first};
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
            const auto placement = assembler.place(std::span(u).subspan(4));
            if (placement.endsPicture) handed.push_back({{-id}, false});
            if (placement.orphan) {
                orphans.push_back(id);
                continue;
            }
            const int type = u[4] & 0x1F;
            if (type == 7 || type == 8) continue;
            if (type == 1 || type == 5)
                take(u, placement.firstSlice);
            else
                EXPECT_TRUE(assembler.gather(u));
        }
    }
};

const Unit kEnd = unit(9, 0);

}  // namespace

// Every slice goes on at once, behind the units placed before it; what
// begins a picture is the stream's own, never a layout learned from the
// pictures before. A stream that starts with pictures of one slice (a dark
// room cut at a byte limit) and then grows to several: the bigger picture's
// later slices continue it.
TEST(AccessUnitAssembler, EachSliceGoesOnAtOnceAndPicturesBeginByTheStreamsRules) {
    struct Case {
        const char* name;
        std::vector<Unit> units;
        std::vector<Handed> handed;
    } const cases[] = {
        {"one slice a picture",
         {unit(7, 1), unit(8, 2), unit(5, 3), unit(1, 4), unit(1, 5)},
         {{{3}, true}, {{4}, true}, {{5}, true}}},
        {"one slice, then three, then one",
         {unit(5, 1), unit(1, 2), unit(1, 3), unit(1, 4, 0), unit(1, 5, 40), unit(1, 6, 90), unit(1, 7, 0)},
         {{{1}, true}, {{2}, true}, {{3}, true}, {{4}, true}, {{5}, false}, {{6}, false}, {{7}, true}}},
        {"delimiter and SEI lead each picture",
         {unit(9, 1), unit(6, 2), unit(5, 3), unit(9, 4), unit(1, 5), unit(9, 6), unit(6, 7), unit(1, 8)},
         {{{1, 2, 3}, true}, {{-4}, false}, {{4, 5}, true}, {{-6}, false}, {{6, 7, 8}, true}}},
        {"an SEI after a slice begins the next picture, whatever its first macroblock",
         {unit(5, 1, 0), unit(5, 2, 9), unit(6, 3), unit(1, 4, 9), unit(1, 5, 12)},
         {{{1}, true}, {{2}, false}, {{-3}, false}, {{3, 4}, true}, {{5}, false}}},
        {"parameter sets after a slice begin the next",
         {unit(1, 1, 0), unit(1, 2, 9), unit(7, 3), unit(8, 4), unit(5, 5, 9)},
         {{{1}, true}, {{2}, false}, {{-3}, false}, {{5}, true}}},
        {"units of no picture go nowhere", {unit(9, 1), unit(6, 2), unit(9, 3), unit(9, 4), unit(5, 5)},
         {{{4, 5}, true}}},
        {"IDR after non-IDR and back", {unit(1, 1, 0), unit(1, 2, 7), unit(5, 3, 7), unit(5, 4, 9), unit(1, 5, 9)},
         {{{1}, true}, {{2}, false}, {{3}, true}, {{4}, false}, {{5}, true}}},
        {"a non-reference picture after a reference one",
         {unit(1, 1, 0), unit(1, 2, 7, 0, false), unit(1, 3, 9, 0, false), unit(1, 4, 11)},
         {{{1}, true}, {{2}, true}, {{3}, false}, {{4}, true}}},
        {"another picture parameter set", {unit(1, 1, 0, 0), unit(1, 2, 7, 1), unit(1, 3, 9, 1)},
         {{{1}, true}, {{2}, true}, {{3}, false}}},
        {"the end of a sequence goes before the next slice", {unit(5, 1, 0), unit(5, 2, 5), unit(10, 3), unit(5, 4, 0)},
         {{{1}, true}, {{2}, false}, {{3, 4}, true}}},
        {"a stream that starts inside a picture", {unit(1, 1, 40), unit(1, 2, 90), unit(1, 3, 0)},
         {{{1}, true}, {{2}, false}, {{3}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.feed(c.units);
        EXPECT_EQ(d.handed, c.handed);
        EXPECT_TRUE(d.orphans.empty());
    }
}

// Once the stream ended inside a picture (the link closed), a slice that
// would continue it is an orphan; a slice that begins a picture goes on.
TEST(AccessUnitAssembler, ASliceAfterTheStreamEndedInsideItsPictureIsAnOrphan) {
    Driver d;
    d.feed({unit(5, 1, 0), unit(5, 2, 40), kEnd, unit(5, 3, 80), unit(1, 4, 0), unit(1, 5, 40), kEnd, kEnd,
            unit(9, 6), unit(1, 7, 40)});
    EXPECT_EQ(d.orphans, (std::vector<int>{3}));
    EXPECT_EQ(d.handed, (std::vector<Handed>{{{1}, true}, {{2}, false}, {{4}, true}, {{5}, false}, {{6, 7}, true}}));
    // A delimiter after the end ends nothing more.
}

// Units gathered past the bound before a slice are dropped, said at once;
// the slice goes on without them, and the next gathers as usual.
TEST(AccessUnitAssembler, UnitsPastTheBoundBeforeASliceAreDropped) {
    Driver d;
    Unit big = unit(6, 2);
    big.insert(big.end() - 1, AccessUnitAssembler::kMaxBytes, 0x11);
    const Unit sei = unit(6, 1), slice = unit(5, 3);
    d.assembler.place(std::span(sei).subspan(4));
    EXPECT_TRUE(d.assembler.gather(sei));
    d.assembler.place(std::span(big).subspan(4));
    EXPECT_FALSE(d.assembler.gather(big));
    d.assembler.place(std::span(slice).subspan(4));
    d.take(slice, true);
    d.feed({unit(9, 4), unit(1, 5)});
    EXPECT_EQ(d.handed, (std::vector<Handed>{{{3}, true}, {{-4}, false}, {{4, 5}, true}}));
}
