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

// A unit behind its 4-byte length: the header byte of `type`, for a slice
// first_mb_in_slice as ue(v), and last a byte naming the unit.
Unit unit(int type, int id, uint32_t firstMb = 0) {
    Unit nal{static_cast<uint8_t>((type == 1 ? 0x40 : 0x60) | type)};
    if (type == 1 || type == 5) {
        const uint64_t code = uint64_t{firstMb} + 1;
        int bitsLeft = 0;
        for (uint64_t v = code; v; v >>= 1) ++bitsLeft;
        std::vector<bool> bits(static_cast<std::size_t>(bitsLeft - 1), false);
        for (int b = bitsLeft - 1; b >= 0; --b) bits.push_back((code >> b) & 1);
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

// One picture as handed on: the names of its units, the unit at whose
// placement it went, and whether it went at once with its last unit.
struct Handed {
    std::vector<int> units;
    int at;
    bool early;
    friend bool operator==(const Handed&, const Handed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Handed& h) {
    os << "{";
    for (int u : h.units) os << u << " ";
    return os << "at " << h.at << (h.early ? " early}" : "}");
}

// Drives the assembler the way the phone decoder does: parameter sets are
// placed but not gathered, orphans are dropped.
struct Driver {
    AccessUnitAssembler assembler;
    std::vector<Handed> handed;
    std::vector<int> orphans;

    void take(int at, bool early) {
        const auto picture = assembler.finished();
        if (picture.empty()) return;
        Handed h{{}, at, early};
        for (const auto bytes : {picture.gathered, picture.last}) {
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
            const auto placement = assembler.place(std::span(u).subspan(4));
            take(id, false);
            if (placement.orphan) {
                orphans.push_back(id);
                continue;
            }
            const int type = u[4] & 0x1F;
            if (type == 7 || type == 8) continue;
            // The last unit of a picture is handed on in place, not copied.
            if (assembler.completedBy(u)) {
                assembler.finishWith(u);
                take(id, true);
                continue;
            }
            assembler.gather(u);
            if (assembler.complete()) {
                assembler.finish();
                take(id, true);
            }
        }
    }
};

}  // namespace

// A picture waits for the next only until the stream's layout is known: the
// first picture of a stream of one slice, or of four, goes when the next
// begins, every later one with its last slice.
TEST(AccessUnitAssembler, PicturesOfALearnedLayoutGoWithTheirLastSlice) {
    {
        Driver d;
        d.feed({unit(7, 1), unit(8, 2), unit(5, 3), unit(1, 4), unit(1, 5), unit(1, 6)});
        EXPECT_EQ(d.handed, (std::vector<Handed>{{{3}, 4, false}, {{4}, 4, true}, {{5}, 5, true}, {{6}, 6, true}}));
    }
    {
        Driver d;
        d.feed({unit(7, 1), unit(8, 2), unit(5, 3, 0), unit(5, 4, 30), unit(5, 5, 60), unit(5, 6, 90),  //
                unit(1, 7, 0), unit(1, 8, 30), unit(1, 9, 60), unit(1, 10, 90),                         //
                unit(7, 11), unit(8, 12), unit(5, 13, 0), unit(5, 14, 30), unit(5, 15, 60), unit(5, 16, 90)});
        EXPECT_EQ(d.handed, (std::vector<Handed>{{{3, 4, 5, 6}, 7, false},
                                                 {{7, 8, 9, 10}, 10, true},
                                                 {{13, 14, 15, 16}, 16, true}}));
        EXPECT_TRUE(d.orphans.empty());
    }
}

// Slices cut by a byte limit change their layout from picture to picture:
// each picture waits for the next, none is cut short. An IDR picture learns
// again.
TEST(AccessUnitAssembler, AChangingLayoutIsNotPredicted) {
    Driver d;
    d.feed({unit(5, 1, 0), unit(5, 2, 40), unit(5, 3, 90), unit(1, 4, 0), unit(1, 5, 0), unit(1, 6, 70),
            unit(1, 7, 0), unit(1, 8, 0), unit(5, 9, 0), unit(5, 10, 50), unit(1, 11, 0), unit(1, 12, 0)});
    EXPECT_EQ(d.handed, (std::vector<Handed>{{{1, 2, 3}, 4, false},
                                             {{4}, 5, false},
                                             {{5, 6}, 7, false},
                                             {{7}, 8, false},
                                             {{8}, 9, false},
                                             {{9, 10}, 11, false},
                                             {{11}, 12, false}}));
    EXPECT_TRUE(d.orphans.empty());
    // The last picture waits until it is known to be whole.
    d.assembler.finish();
    d.take(0, true);
    EXPECT_EQ(d.handed.back(), (Handed{{12}, 0, true}));
}

// A picture of a single-slice stream that suddenly has two slices went
// without its second: that slice is an orphan, and pictures wait for their
// successor until the next IDR picture has been seen whole.
TEST(AccessUnitAssembler, ASliceAfterItsPictureWentIsAnOrphanAndStopsThePrediction) {
    Driver d;
    d.feed({unit(5, 1), unit(1, 2), unit(1, 3, 0), unit(1, 4, 50), unit(1, 5, 0), unit(1, 6, 0), unit(5, 7, 0),
            unit(1, 8, 0), unit(1, 9, 0)});
    EXPECT_EQ(d.orphans, (std::vector<int>{4}));
    EXPECT_EQ(d.handed, (std::vector<Handed>{{{1}, 2, false},
                                             {{2}, 2, true},
                                             {{3}, 3, true},
                                             {{5}, 6, false},
                                             {{6}, 7, false},
                                             {{7}, 8, false},
                                             {{8}, 8, true},
                                             {{9}, 9, true}}));
}

// Delimiters, SEI and parameter sets: where they begin a picture and where
// they belong to one; units of no picture are never handed on; an IDR slice
// after a non-IDR one begins a picture whatever its first macroblock; an end
// of stream completes the picture.
TEST(AccessUnitAssembler, NonPictureUnitsAndPictureStarts) {
    struct Case {
        const char* name;
        std::vector<Unit> units;
        std::vector<Handed> handed;
    } const cases[] = {
        {"delimiter and SEI lead each picture",
         {unit(9, 1), unit(6, 2), unit(5, 3), unit(9, 4), unit(1, 5), unit(9, 6), unit(6, 7), unit(1, 8)},
         {{{1, 2, 3}, 4, false}, {{4, 5}, 5, true}, {{6, 7, 8}, 8, true}}},
        {"SEI and parameter sets after a slice begin the next",
         {unit(5, 1, 0), unit(5, 2, 9), unit(6, 3), unit(1, 4, 0), unit(1, 5, 9), unit(7, 6), unit(8, 7),
          unit(5, 8, 0)},
         {{{1, 2}, 3, false}, {{3, 4, 5}, 5, true}}},
        {"pictures of no slice go nowhere", {unit(9, 1), unit(6, 2), unit(9, 3), unit(9, 4), unit(5, 5)}, {}},
        {"IDR after non-IDR", {unit(1, 1, 0), unit(1, 2, 7), unit(5, 3, 7), unit(5, 4, 0)},
         {{{1, 2}, 3, false}, {{3}, 4, false}}},
        {"end of stream", {unit(5, 1, 0), unit(5, 2, 5), unit(11, 3), unit(5, 4, 0)}, {{{1, 2, 3}, 3, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.feed(c.units);
        EXPECT_EQ(d.handed, c.handed);
        EXPECT_TRUE(d.orphans.empty());
    }
}

// A picture past the bounds is dropped, said once, and the next picture is
// gathered as usual.
TEST(AccessUnitAssembler, APicturePastTheBoundsIsDropped) {
    {
        Driver d;
        const Unit first = unit(5, 1), last = unit(5, 3, 80);
        Unit big = unit(5, 2, 40);
        big.insert(big.end() - 1, AccessUnitAssembler::kMaxBytes, 0x11);
        d.assembler.place(std::span(first).subspan(4));
        EXPECT_TRUE(d.assembler.gather(first));
        d.assembler.place(std::span(big).subspan(4));
        EXPECT_FALSE(d.assembler.gather(big));
        d.assembler.place(std::span(last).subspan(4));
        EXPECT_TRUE(d.assembler.gather(last));
        d.feed({unit(1, 4), unit(1, 5)});
        EXPECT_EQ(d.handed, (std::vector<Handed>{{{4}, 5, false}}));
    }
    {
        Driver d;
        std::vector<Unit> units;
        for (std::size_t i = 0; i <= AccessUnitAssembler::kMaxSlices; ++i)
            units.push_back(unit(1, 1, static_cast<uint32_t>(i)));
        units.push_back(unit(1, 2));
        units.push_back(unit(1, 3));
        d.feed(units);
        EXPECT_EQ(d.handed, (std::vector<Handed>{{{2}, 3, false}}));
    }
}
