// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged phone streams: a slice cut short, bytes overwritten in a slice in
// mid-group, a slice that never came, an IDR picture spoilt; with B frames
// and without, one slice a picture and several, progressive and interlaced
// (macroblock-adaptive frame/field pictures). Every intact picture must
// arrive, in order, and each no further from the clean stream than FFmpeg's
// own decode of the same damaged bytes. A slice header damaged in a picture
// of many slices: every other picture exactly as libavcodec decodes the same
// bytes whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/log/Log.h"
#include "tests/sources/h264/DecoderFixture.h"
#include "tests/support/FfmpegDecode.h"
#include "tests/support/WholePictureDecode.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

enum class Harm { cut, corrupt, drop, corruptIdr };

struct DamageCase {
    const char* name;
    Harm harm;
    int bFrames;
    int slices;
    bool interlaced = false;
};

// Streams without B frames come from CAVLC (as a Baseline phone sends),
// those with B frames from CABAC with weighted prediction.
constexpr DamageCase kDamageCases[] = {
    {"a P picture's last slice cut to half, one slice a picture", Harm::cut, 0, 1},
    {"a P picture's last slice cut to half, 4 slices a picture", Harm::cut, 0, 4},
    {"a B picture's last slice cut to half, one slice a picture", Harm::cut, 2, 1},
    {"a B picture's last slice cut to half, 4 slices a picture", Harm::cut, 2, 4},
    {"12 bytes overwritten in a P slice in mid-group, one slice a picture", Harm::corrupt, 0, 1},
    {"12 bytes overwritten in a P slice in mid-group, 4 slices a picture", Harm::corrupt, 0, 4},
    {"12 bytes overwritten in a P slice in mid-group, B frames, one slice a picture", Harm::corrupt, 2, 1},
    {"12 bytes overwritten in a P slice in mid-group, B frames, 4 slices a picture", Harm::corrupt, 2, 4},
    {"a P picture's only slice dropped", Harm::drop, 0, 1},
    {"a P picture's second of 4 slices dropped", Harm::drop, 0, 4},
    {"a P picture's only slice dropped, B frames", Harm::drop, 2, 1},
    {"a P picture's second of 4 slices dropped, B frames", Harm::drop, 2, 4},
    {"12 bytes overwritten in the second IDR picture, one slice a picture", Harm::corruptIdr, 0, 1},
    {"12 bytes overwritten in the second IDR picture, B frames, one slice a picture", Harm::corruptIdr, 2, 1},
    {"interlaced: a P picture's last slice cut to half, one slice a picture", Harm::cut, 0, 1, true},
    {"interlaced: a P picture's last slice cut to half, 4 slices a picture", Harm::cut, 0, 4, true},
    {"interlaced: a B picture's last slice cut to half, 4 slices a picture", Harm::cut, 2, 4, true},
    {"interlaced: 12 bytes overwritten in a P slice in mid-group, 4 slices a picture", Harm::corrupt, 0, 4, true},
    {"interlaced: a P picture's second of 4 slices dropped", Harm::drop, 0, 4, true},
    {"interlaced: 12 bytes overwritten in the second IDR picture, one slice a picture", Harm::corruptIdr, 0, 1,
     true},
    {"interlaced: 12 bytes overwritten in a P slice in mid-group, B frames, one slice a picture", Harm::corrupt, 2, 1,
     true},
    {"interlaced: 12 bytes overwritten in the second IDR picture, B frames, one slice a picture", Harm::corruptIdr, 2,
     1, true},
};

constexpr int kFrames = 40;
constexpr int kWidth = 320;
constexpr int kHeight = 180;

struct Stream {
    std::vector<Unit> units;
    std::vector<int> displayOrder;  // of each picture, in stream order
    std::vector<std::vector<uint8_t>> pictures;  // as FFmpeg decodes them
};

// A clean stream of grainy pictures, two groups of 20, made once per process.
const Stream& cleanStream(int bFrames, int slices, bool interlaced) {
    static std::map<std::tuple<int, int, bool>, Stream> made;
    Stream& stream = made[{bFrames, slices, interlaced}];
    if (stream.units.empty()) {
        H264StreamMaker maker({.width = kWidth, .height = kHeight, .keyInterval = 20,
                               .preset = bFrames > 0 ? "veryfast" : "ultrafast", .stampIndex = true,
                               .slices = slices, .grain = true, .bFrames = bFrames, .interlaced = interlaced});
        stream.units = maker.makeStream(kFrames);
        stream.displayOrder = maker.displayOrder();
        stream.pictures = ffmpegPictures(stream.units, kWidth, kHeight);
    }
    return stream;
}

// The units of each picture's slices, by their place in the stream.
std::vector<std::vector<std::size_t>> slicesOfPictures(const std::vector<Unit>& units) {
    std::vector<std::vector<std::size_t>> pictures;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const int type = H264StreamMaker::nalType(units[i]);
        if (type != 1 && type != 5) continue;
        if ((units[i][5] & 0x80) || pictures.empty()) pictures.emplace_back();  // first_mb_in_slice 0
        pictures.back().push_back(i);
    }
    return pictures;
}

void overwrite(Unit& slice) {
    const std::size_t at = slice.size() / 2;
    for (std::size_t i = 0; i < 12 && at + i < slice.size(); ++i) slice[at + i] = static_cast<uint8_t>(0x5A + 37 * i);
}

// Damages the clean stream as the case says; returns the damaged picture's
// display index.
int damage(const DamageCase& c, std::vector<Unit>& units, const std::vector<int>& displayOrder) {
    const auto pictures = slicesOfPictures(units);
    // The first picture from the tenth on of the type the case names.
    std::size_t target = pictures.size();
    for (std::size_t p = 10; p < pictures.size() && target == pictures.size(); ++p) {
        const Unit& first = units[pictures[p][0]];
        const bool idr = H264StreamMaker::nalType(first) == 5;
        const uint32_t type = H264StreamMaker::sliceType(first);
        const bool fits = c.harm == Harm::corruptIdr ? idr
                          : c.harm == Harm::cut && c.bFrames > 0 ? type == 1
                                                                 : !idr && type == 0;
        if (fits) target = p;
    }
    EXPECT_LT(target, pictures.size());
    if (target == pictures.size()) return -1;
    const auto& slices = pictures[target];
    switch (c.harm) {
    case Harm::cut: {
        Unit& last = units[slices.back()];
        last.resize(last.size() / 2);
        break;
    }
    case Harm::corrupt:
    case Harm::corruptIdr:
        overwrite(units[slices[slices.size() / 2]]);
        break;
    case Harm::drop:
        units.erase(units.begin() + static_cast<std::ptrdiff_t>(slices[slices.size() / 2]));
        break;
    }
    return displayOrder[target];
}

// Mean absolute difference of the colour bytes of two packed BGRA pictures.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += static_cast<uint64_t>(std::abs(a[i] - b[i]));
    return static_cast<double>(sum) / static_cast<double>(a.size() / 4 * 3);
}

class WZH264DecoderDamageTest : public DecoderFixture {};

}  // namespace

TEST_F(WZH264DecoderDamageTest, DamageCostsOnlyTheDamagedPictureAndTheRestComeAsCloseAsFFmpegDecodesThem) {
    for (const DamageCase& c : kDamageCases) {
        const Stream& stream = cleanStream(c.bFrames, c.slices, c.interlaced);
        const auto& reference = stream.pictures;
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(kFrames)) << c.name;
        std::vector<Unit> units = stream.units;
        const int damaged = damage(c, units, stream.displayOrder);
        ASSERT_GE(damaged, 0) << c.name;
        // FFmpeg gives out the damaged picture concealed, or nothing for it
        // when it never came.
        const auto theirs = ffmpegPictures(units, kWidth, kHeight);
        ASSERT_TRUE(theirs.size() == reference.size() || theirs.size() + 1 == reference.size()) << c.name;
        const auto theirsAt = [&](int display) -> const std::vector<uint8_t>& {
            const bool all = theirs.size() == reference.size();
            return theirs[static_cast<std::size_t>(all || display < damaged ? display : display - 1)];
        };
        for (const bool iphone : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (iphone ? ", iPhone form" : ", Android form"));
            log::Capture capture;
            log::setEcho(false);
            decodeAnew(units, iphone);
            log::setEcho(true);
            std::lock_guard lock(recorder->mutex);
            // Every picture but the damaged one, in display order. Pictures
            // are told by their place; when some are missing or too many,
            // by their stamps (which a picture spoilt by its reference may
            // no longer show) to tell which.
            std::vector<int> want, got;
            for (int i = 0; i < kFrames; ++i)
                if (i != damaged) want.push_back(i);
            if (recorder->frames.size() == want.size()) {
                got = want;
            } else {
                for (const auto& stamp : stampsOf(recorder->frames)) got.push_back(std::atoi(stamp.c_str()));
                EXPECT_EQ(got, want);
            }
            double ours = 0, oursMax = 0, ffmpeg = 0, ffmpegMax = 0;
            int spoilt = 0;
            for (std::size_t j = 0; j < got.size(); ++j) {
                const int display = got[j];
                if (display < 0 || display >= kFrames || display == damaged) continue;
                const auto& clean = reference[static_cast<std::size_t>(display)];
                const double mine = meanDifference(packedRows(*recorder->frames[j].second->imageBuffer()), clean);
                const double theirsDifference = meanDifference(theirsAt(display), clean);
                EXPECT_LE(mine, theirsDifference + 0.01) << "picture " << display;
                if (mine == 0 && theirsDifference == 0) continue;
                ++spoilt;
                ours += mine;
                ffmpeg += theirsDifference;
                oursMax = std::max(oursMax, mine);
                ffmpegMax = std::max(ffmpegMax, theirsDifference);
            }
            if (spoilt > 0)
                std::printf("%s%s: %zu of %zu pictures; %d spoilt at mean/max %.2f/%.2f from the clean stream, "
                            "FFmpeg's %.2f/%.2f\n",
                            c.name, iphone ? " (iPhone form)" : "", recorder->frames.size(), reference.size(),
                            spoilt, ours / spoilt, oursMax, ffmpeg / spoilt, ffmpegMax);
        }
    }
}

namespace {

enum class Where { first, middle, last };

// A slice header damaged in one picture: which picture (the second IDR, or
// the first P or B picture from the 26th in stream order on), which of its
// slices, and how the pictures are cut into slices.
struct HeaderCase {
    const char* name;
    int kind;  // 5: IDR, 0: P, 1: B
    Where where;
    int sliceMaxBytes;  // slices cut at this many bytes, or else
    int slices;         // this many a picture
    int bFrames = 0;
};

constexpr HeaderCase kHeaderCases[] = {
    {"an IDR picture's middle slice, slices of at most 1200 bytes", 5, Where::middle, 1200, 1},
    {"an IDR picture's first slice, slices of at most 1200 bytes", 5, Where::first, 1200, 1},
    {"an IDR picture's last slice, slices of at most 1200 bytes", 5, Where::last, 1200, 1},
    {"a P picture's middle slice, slices of at most 1200 bytes", 0, Where::middle, 1200, 1},
    {"a P picture's first slice, slices of at most 1200 bytes", 0, Where::first, 1200, 1},
    {"a P picture's last slice, slices of at most 1200 bytes", 0, Where::last, 1200, 1},
    {"a B picture's middle slice, slices of at most 1200 bytes", 1, Where::middle, 1200, 1, 2},
    {"a B picture's first slice, slices of at most 1200 bytes", 1, Where::first, 1200, 1, 2},
    {"an IDR picture's second of 4 slices", 5, Where::middle, 0, 4},
    {"a P picture's second of 4 slices", 0, Where::middle, 0, 4},
    {"a P picture's first of 4 slices", 0, Where::first, 0, 4},
    {"a B picture's second of 4 slices", 1, Where::middle, 0, 4, 2},
    {"a B picture's first of 4 slices", 1, Where::first, 0, 4, 2},
};

constexpr int kHeaderFrames = 40;

// A clean stream of grainy 640x360 pictures, two groups of 20, made once
// per process for each way of cutting it.
const std::vector<Unit>& headerStream(const HeaderCase& c) {
    static std::map<std::tuple<int, int, int>, std::vector<Unit>> made;
    auto& units = made[{c.sliceMaxBytes, c.slices, c.bFrames}];
    if (units.empty()) {
        H264StreamMaker maker({.width = 640, .height = 360, .keyInterval = 20,
                               .preset = c.bFrames > 0 ? "veryfast" : "ultrafast", .stampIndex = true,
                               .slices = c.slices, .sliceMaxBytes = c.sliceMaxBytes, .grain = true,
                               .bFrames = c.bFrames});
        units = maker.makeStream(kHeaderFrames);
    }
    return units;
}

// Overwrites 3 of the 8 bytes after the slice's header byte: the fields
// that place the slice and name its picture no longer read.
void damageHeader(Unit& slice) {
    for (const std::size_t at : {5, 6, 8}) slice[at] = 0;
}

}  // namespace

TEST_F(WZH264DecoderDamageTest, ADamagedSliceHeaderCostsItsPictureOnlyAsLibavcodecDecodesTheBytesWhole) {
    for (const HeaderCase& c : kHeaderCases) {
        const std::vector<Unit>& clean = headerStream(c);
        const auto pictures = slicesOfPictures(clean);
        std::size_t target = pictures.size();
        for (std::size_t p = c.kind == 5 ? 1 : 25; p < pictures.size() && target == pictures.size(); ++p) {
            const Unit& first = clean[pictures[p][0]];
            const bool idr = H264StreamMaker::nalType(first) == 5;
            if (c.kind == 5 ? idr : !idr && H264StreamMaker::sliceType(first) == static_cast<uint32_t>(c.kind))
                target = p;
        }
        ASSERT_LT(target, pictures.size()) << c.name;
        const auto& slices = pictures[target];
        ASSERT_GE(slices.size(), 4u) << c.name;
        std::vector<Unit> units = clean;
        damageHeader(units[c.where == Where::first  ? slices.front()
                           : c.where == Where::last ? slices.back()
                                                    : slices[1 + (slices.size() - 2) / 2]]);
        // libavcodec conceals the one picture and gives out every other.
        const auto whole = wholePictures(units, pictureEnds(clean));
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(kHeaderFrames)) << c.name;
        std::vector<std::vector<uint8_t>> want;
        for (const WholePicture& p : whole)
            if (!p.damaged) want.push_back(p.bgra);
        ASSERT_EQ(want.size() + 1, whole.size()) << c.name;
        for (const auto& [iphone, oneByOne] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
            SCOPED_TRACE(::testing::Message() << c.name << (iphone ? ", iPhone form" : ", Android form")
                                              << (oneByOne ? ", one unit by one" : ", at once"));
            log::Capture capture;
            log::setEcho(false);
            decodeAnew(units, iphone, oneByOne);
            log::setEcho(true);
            std::lock_guard lock(recorder->mutex);
            ASSERT_EQ(recorder->frames.size(), want.size());
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(packedRows(*recorder->frames[i].second->imageBuffer()) == want[i]) << "picture " << i;
        }
    }
}
