// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/LutEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "engine/color/FilterHub.h"
#include "engine/color/LutCubeFile.h"
#include "engine/color/LutError.h"
#include "support/FfmpegFilter.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

// Wrong sizes and wrong data counts share this one message. It is compared as a whole string, so
// any change of wording fails the parser test.
const std::string kCountMessage =
    "[lut.exception.parse_error.0] parse error: The lut element does not match the size of lut";

using Entry = std::function<std::array<float, 3>(int r, int g, int b)>;

// Cube text with red fastest, then green, then blue.
std::string cubeText(int n, const Entry& entry, const std::string& eol = "\n") {
    std::ostringstream text;
    // Nine significant digits are enough for a float to survive being printed and read back
    // unchanged.
    text.precision(9);
    text << "LUT_3D_SIZE " << n << eol;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                auto v = entry(r, g, b);
                text << v[0] << ' ' << v[1] << ' ' << v[2] << eol;
            }
    return text.str();
}

Entry identity(int n) {
    return [n](int r, int g, int b) {
        // Dividing by n - 1 makes the last entry exactly 1; with n = 33 entry 16 is 0.5. n has to
        // be at least 2, as 1 would give 0 / 0.
        const float d = static_cast<float>(n - 1);
        return std::array<float, 3>{r / d, g / d, b / d};
    };
}

// googletest builds a new fixture object for each test, so the returned paths are meant for use
// within the test that wrote them.
class LutFiles : public ::testing::Test {
protected:
    // Returns the full path, so that a call can stand directly as the argument of a load.
    std::string write(const std::string& name, const std::string& text) {
        home_.write(name, text);
        return home_.path() + "/" + name;
    }
    test::TempHome home_;
};

// The number of lines is the argument, not fixed at eight. Eight lines fill a size-2 cube (2 * 2 *
// 2 entries); callers pass 1, 3, 7 or 9 to get a count that does not fit.
std::string eightLines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "0.1 0.2 0.3\n";
    return lines;
}

struct ParseCase {
    const char* name;
    std::string text;
    bool loads;
};

TEST_F(LutFiles, ParserAcceptsHeadersAndRejectsWrongSizesOrCounts) {
    const std::string header =
        "# made by hand\n#second comment\nTITLE \"Warm\" look\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n";
    // Every case that loads ends up as size 2 with eight data lines, which lets the loop below
    // check them all against the same numbers.
    const std::vector<ParseCase> cases = {
        {"size 2 with header", header + "LUT_3D_SIZE 2\n" + eightLines(8), true},
        {"blank lines and trailing spaces", "\nLUT_3D_SIZE 2  \n\n" + eightLines(8) + "\n\n", true},
        {"later size line wins", "LUT_3D_SIZE 3\nLUT_3D_SIZE 2\n" + eightLines(8), true},
        {"seven data lines", header + "LUT_3D_SIZE 2\n" + eightLines(7), false},
        {"nine data lines", header + "LUT_3D_SIZE 2\n" + eightLines(9), false},
        {"unknown keyword counts as data", "LUT_3D_SIZE 2\nLUT_1D_SIZE 4\n" + eightLines(8), false},
        {"no size line", eightLines(8), false},
        {"size 1", "LUT_3D_SIZE 1\n" + eightLines(1), false},
        {"size 0", "LUT_3D_SIZE 0\n", false},
        {"size not a number", "LUT_3D_SIZE big\n" + eightLines(8), false},
        {"negative size", "LUT_3D_SIZE -2\n" + eightLines(8), false},
        {"size 257", "LUT_3D_SIZE 257\n" + eightLines(8), false},
        {"size 100000", "LUT_3D_SIZE 100000\n" + eightLines(8), false},
        // 2048^3 * 3 is 0 modulo 2^32: a 32-bit count would accept no data.
        {"size whose count wraps 32 bits", "LUT_3D_SIZE 2048\n", false},
        {"size beyond 64 bits", "LUT_3D_SIZE 99999999999999999999999\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("case.cube", c.text);
        if (c.loads) {
            LutCube cube = LutCubeFile::read(path);
            EXPECT_EQ(cube.size, 2u);
            // 2 * 2 * 2 entries of three channels make 24 bytes.
            EXPECT_EQ(cube.table.size(), 24u);
        } else {
            // A try block instead of EXPECT_THROW, because the exception's id, position and text
            // are checked too. If nothing is thrown, ADD_FAILURE records it; an exception of
            // another type leaves the test body and fails the test.
            try {
                LutCubeFile::read(path);
                ADD_FAILURE() << "loaded";
            } catch (const LutParseError& e) {
                EXPECT_EQ(e.id(), 0);
                EXPECT_EQ(e.position(), 0u);
                EXPECT_EQ(std::string(e.what()), kCountMessage);
            }
        }
    }
}

TEST_F(LutFiles, TitleKeepsOneWordAndCrlfFilesLoad) {
    LutCube cube = LutCubeFile::read(write("title.cube", "TITLE \"Warm\" look\nLUT_3D_SIZE 2\n" + eightLines(8)));
    // The title ends at the first space and keeps its quotation marks, so the word after it is
    // dropped.
    EXPECT_EQ(cube.title, "\"Warm\"");

    // The file also has lines that hold only a carriage return. They have to pass as blank,
    // because a line counted as data would break the match with 3 * 3 * 3 entries.
    std::string crlf = "# exported elsewhere\r\nTITLE x\r\n\r\n" + cubeText(3, identity(3), "\r\n") + "\r\n";
    LutCube fromCrlf = LutCubeFile::read(write("crlf.cube", crlf));
    LutCube fromLf = LutCubeFile::read(write("lf.cube", cubeText(3, identity(3))));
    EXPECT_EQ(fromCrlf.size, 3u);
    EXPECT_EQ(fromCrlf.table, fromLf.table);
}

TEST_F(LutFiles, MissingFileGivesOpenError) {
    // Handlers are tried in order, so a LutError is reported as the wrong type before the
    // runtime_error handler gets a chance to match it.
    try {
        LutCubeFile::read(home_.path() + "/nothing.cube");
        ADD_FAILURE() << "opened";
    } catch (const LutError&) {
        ADD_FAILURE() << "wrong type";
    } catch (const std::runtime_error& e) {
        // The text ends after the colon and the space; the path is not part of it.
        EXPECT_EQ(std::string(e.what()), "failed to open the file: ");
    }
}

TEST_F(LutFiles, TableLayoutClampsAndTruncatesValues) {
    // Entry (r, g, b) of a size-2 cube; each value distinct, some outside 0..1.
    auto entry = [](int r, int g, int b) {
        return std::array<float, 3>{-0.5f + r, 0.5f + 0.25f * g, b == 0 ? 0.999f : 7.0f};
    };
    LutCube cube = LutCubeFile::read(write("layout.cube", cubeText(2, entry)));
    ASSERT_EQ(cube.table.size(), 24u);
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) {
                // The file runs red, green, blue from fastest to slowest, but the table runs red,
                // blue, green. Entry (1, 0, 1) is number 1 * 4 + 0 * 2 + 1 = 5 in the file and
                // number 0 * 4 + 1 * 2 + 1 = 3 in the table, so its bytes start at 9.
                const uint8_t* t = &cube.table[3 * (g * 4 + b * 2 + r)];
                EXPECT_EQ(t[0], r == 0 ? 0 : 127);             // -0.5 -> 0, 0.5 -> 127.5 -> 127
                EXPECT_EQ(t[1], g == 0 ? 127 : 191);           // 0.5, 0.75 -> 191.25
                EXPECT_EQ(t[2], b == 0 ? 254 : 255);           // 0.999 -> 254.7, 7 -> 255
            }
}

// Our own statement of the interpolation, written from the cube's geometry:
// the blue axis picks two neighbouring slices (with the -0.5/N bias), each is
// read bilinearly in red and green.
std::array<uint8_t, 3> reference(const LutCube& cube, uint8_t p0, uint8_t p1, uint8_t p2) {
    const int n = static_cast<int>(cube.size);
    const float N = static_cast<float>(n);
    const float s = static_cast<float>(n - 1) / N;
    const float z = p2 / 255.0f;
    // This is z * (N - 1) less the bias. For N = 33 and byte 255 it gives 32 - 0.015 = 31.985, so
    // the top slice is never reached in full.
    const float t = z * s * N - 0.5f / N;
    // The cast truncates towards zero, so at blue 0 the slightly negative t gives slice 0 and f
    // stays negative: the result is extrapolated below the first slice. At the other end slice is
    // at most N - 2, so slice + 1 is still in the table.
    const int slice = static_cast<int>(t);
    const float f = t - static_cast<float>(slice);
    auto texel = [&](int r, int g, int b, int c) {
        // Each green row of the table holds all blue slices side by side, n red entries apiece,
        // which makes a row n * n entries wide.
        return static_cast<float>(cube.table[3 * (g * n * n + b * n + r) + c]);
    };
    // Reads slice b at the red and green position. Apart from rounding, X comes to b * N + red *
    // (N - 1): for N = 33, red 128 and b = 16 that is 528 + 16.06. The results are compared
    // exactly with the engine's, so regrouping these float terms can change a truncated byte.
    auto plane = [&](int b, int c) {
        // Columns of a slice: x * (N - 1) red steps, rows: y * (N - 1) green steps.
        const float X = static_cast<float>(n * n) * (std::max(p0 / 255.0f * s + static_cast<float>(slice), 0.0f) / N +
                                                     (b - slice) * (1.0f / N));
        const float Y = N * (p1 / 255.0f * s);
        const int column = static_cast<int>(X), row = static_cast<int>(Y);
        // At byte 255 the position is the last row, or the last column of the last slice, and the
        // next one would lie outside the table. The limit makes both reads hit the same entry.
        const int column1 = std::min(column + 1, n * n - 1), row1 = std::min(row + 1, n - 1);
        const float fx = X - column, fy = Y - row;
        // Splits a wide column back into its slice (col / n) and its red step (col % n).
        auto at = [&](int col, int rw) { return texel(col % n, rw, col / n, c); };
        return at(column, row) * (1.0f - fx) * (1.0f - fy) + at(column1, row) * fx * (1.0f - fy) +
               at(column, row1) * (1.0f - fx) * fy + at(column1, row1) * fx * fy;
    };
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const float a = plane(slice, c);
        const float v = f == 0.0f ? a : a + f * (plane(slice + 1, c) - a);
        // The value is truncated to int and clamped before it becomes a byte. Without the clamp,
        // -63 would wrap around to 193.
        out[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
    }
    return out;
}

TEST_F(LutFiles, IdentityCubeGivesTheKnownBiasedResults) {
    LutEngine engine;
    engine.loadLut(write("identity33.cube", cubeText(33, identity(33))));
    EXPECT_EQ(engine.size(), 33u);
    // A plane is one slice of the cube, 33 * 33 = 1089 entries, not bytes.
    EXPECT_EQ(engine.planeSize(), 33u * 33u);
    EXPECT_EQ(engine.channels(), 3);
    using Bytes = std::array<uint8_t, 3>;
    EXPECT_EQ(engine.interpolate(0, 0, 0), (Bytes{0, 0, 0}));
    // Only the biased axis falls short of 255. It blends slices 31 and 32, whose bytes are 247 and
    // 255, at 0.985: 247 + 0.985 * 8 = 254.88, truncated to 254.
    EXPECT_EQ(engine.interpolate(255, 255, 255), (Bytes{255, 255, 254}));
    // 128 lies at 16.06 red steps. The table holds 127 and 135 there, both already truncated, so
    // the result is 127 + 0.063 * 8 = 127.5, truncated to 127.
    EXPECT_EQ(engine.interpolate(128, 128, 128), (Bytes{127, 127, 127}));

    std::vector<uint8_t> pixels = {0, 0, 0, 9, 255, 255, 255, 10, 128, 128, 128, 11};
    engine.apply(pixels.data(), 3, 1);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 0, 9, 255, 255, 254, 10, 127, 127, 127, 11}));
}

TEST_F(LutFiles, EngineMatchesOurReferenceOnATableOfColours) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int n : {2, 5, 17, 33}) {
        SCOPED_TRACE(n);
        LutEngine engine;
        engine.loadLut(write("random.cube", cubeText(n, [&](int, int, int) {
                                 return std::array<float, 3>{value(random), value(random), value(random)};
                             })));
        // The reference works on the engine's own table, so this test judges the interpolation
        // alone. How a file becomes a table is checked by the layout test.
        LutCube cube;
        cube.size = engine.size();
        cube.table = engine.table();
        // Both ends, their neighbours and values around a quarter and a half of the range: 10 * 10
        // * 10 = 1000 colours for each size.
        const uint8_t levels[] = {0, 1, 7, 63, 64, 127, 128, 200, 254, 255};
        for (uint8_t a : levels)
            for (uint8_t b : levels)
                for (uint8_t c : levels) ASSERT_EQ(engine.interpolate(a, b, c), reference(cube, a, b, c));
    }
}

TEST_F(LutFiles, ResultsOutsideTheByteRangeAreClamped) {
    // Size 2: at blue 0 the bias extrapolates a quarter step below the first slice.
    auto rising = [](int r, int g, int b) { return std::array<float, 3>{r * 1.0f, g * 1.0f, b * 1.0f}; };
    auto falling = [](int r, int g, int b) { return std::array<float, 3>{r * 1.0f, g * 1.0f, 1.0f - b}; };
    // The two tables push past opposite ends. With N = 2 and blue 0 the fraction is -0.25, so
    // entries 0 and 255 give 0 - 0.25 * 255, and entries 255 and 0 give 255 + 0.25 * 255.
    LutEngine up;
    up.loadLut(write("up.cube", cubeText(2, rising)));
    EXPECT_EQ(up.interpolate(0, 0, 0)[2], 0);  // -63.75, not 193
    LutEngine down;
    down.loadLut(write("down.cube", cubeText(2, falling)));
    EXPECT_EQ(down.interpolate(0, 0, 0)[2], 255);  // 318.75, not 62
}

TEST_F(LutFiles, CacheKeepsFirstResultAndFourthByteIsUntouched) {
    FilterHub hub;
    std::vector<uint8_t> pixels = {128, 128, 128, 1, 10, 20, 30, 2};
    std::vector<uint8_t> before = pixels;
    // The pass without a table must also leave nothing in the cache: 128, 128, 128 is among these
    // pixels and has to come out as 127 once a table is loaded.
    hub.effectHub(pixels.data(), 2, 1);
    EXPECT_EQ(pixels, before) << "no table: unchanged";

    hub.loadLutModelHub(write("identity33.cube", cubeText(33, identity(33))));
    // The width of 1 is deliberate: only the first pixel is recoloured, so 10, 20, 30 is still
    // unseen when the second table arrives.
    hub.effectHub(pixels.data(), 1, 1);
    EXPECT_EQ((std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4)), (std::vector<uint8_t>{127, 127, 127, 1}));

    // An inverting table in the same engine: a colour seen before keeps its
    // cached bytes, a new colour is interpolated in the new table.
    auto invert = [](int r, int g, int b) { return std::array<float, 3>{1.0f - r, 1.0f - g, 1.0f - b}; };
    hub.loadLutModelHub(write("invert.cube", cubeText(2, invert)));
    // The first colour returns with a fourth byte of 77 instead of 1. It has to be found in the
    // cache all the same, as that byte is no part of the colour.
    std::vector<uint8_t> again = {128, 128, 128, 77, 10, 20, 30, 88};
    hub.effectHub(again.data(), 2, 1);
    EXPECT_EQ(again[0], 127);
    EXPECT_EQ(again[1], 127);
    EXPECT_EQ(again[2], 127);
    EXPECT_EQ(again[3], 77);
    const auto fresh = hub.lut()->interpolate(10, 20, 30);
    EXPECT_EQ(again[4], fresh[0]);
    // Inverting 10 gives about 245, while the first table would give about 10, so this bound shows
    // that the new table was used.
    EXPECT_GT(again[4], 200);
    EXPECT_EQ(again[5], fresh[1]);
    EXPECT_EQ(again[6], fresh[2]);
    EXPECT_EQ(again[7], 88);
}

TEST_F(LutFiles, FailedLoadKeepsThePreviousTable) {
    FilterHub hub;
    hub.loadLutModelHub(write("identity5.cube", cubeText(5, identity(5))));
    // A copy, not a reference, so the comparison at the end has the old bytes even if a failed
    // load were to touch the table.
    const std::vector<uint8_t> table = hub.lut()->table();
    // Three data lines instead of eight. The error shows up only after the size line has been
    // read, so a load must not replace size or table before the whole file has proved good.
    EXPECT_THROW(hub.loadLutModelHub(write("bad.cube", "LUT_3D_SIZE 2\n" + eightLines(3))), LutParseError);
    EXPECT_THROW(hub.loadLutModelHub(home_.path() + "/missing.cube"), std::runtime_error);
    EXPECT_EQ(hub.lut()->size(), 5u);
    EXPECT_EQ(hub.lut()->table(), table);
}

TEST_F(LutFiles, CloseToFfmpegTrilinearLut3d) {
    // A smooth grade: curves per channel and a little cross-talk.
    auto grade = [](int r, int g, int b) {
        // The divisor 32 belongs to the cube size of 33 used below; another size needs another
        // divisor.
        const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
        return std::array<float, 3>{std::pow(x, 0.8f), 0.9f * y + 0.1f * z, 0.05f + 0.9f * std::sqrt(z)};
    };
    const std::string path = write("grade.cube", cubeText(33, grade));
    constexpr int width = 256, height = 64;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> pixels(4 * width * height);
    for (auto& p : pixels) p = static_cast<uint8_t>(byte(random));
    std::vector<uint8_t> theirs(pixels.size());

    // FFmpeg reads byte 0 as red when told the frame is RGBA, as our engine does.
    test::FfmpegFilter lut3d(width, height, "rgba", "lut3d=file=" + path + ":interp=trilinear");
    ASSERT_TRUE(lut3d.ok());
    ASSERT_TRUE(lut3d.run(pixels.data(), 4 * width, theirs.data(), 4 * width));
    // effectHub works in place, so the fourth bytes need a copy from before the call to be
    // compared with.
    const std::vector<uint8_t> before = pixels;
    FilterHub hub;
    hub.loadLutModelHub(path);
    hub.effectHub(pixels.data(), width, height);

    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % 4 == 3) {
            ASSERT_EQ(pixels[i], before[i]);
            continue;
        }
        worst = std::max(worst, std::abs(int(pixels[i]) - int(theirs[i])));
    }
    // Half a slice of bias on the third axis and truncation instead of rounding.
    EXPECT_LE(worst, 4);
    // Puts the measured difference into the test report, where a drift that stays within the limit
    // can still be seen.
    RecordProperty("worst_difference", worst);
}

TEST(FilterHub, WideStringOfUtf8Text) {
    EXPECT_EQ(FilterHub::wcharFromString("/tmp/a.cube"), U"/tmp/a.cube");
    // Sequences of two, three and four bytes each become a single code point.
    EXPECT_EQ(FilterHub::wcharFromString("F\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xA5"), U"F\u00FC\u20AC\U0001F3A5");
    // A byte that cannot start a sequence and a sequence cut off by the end of the text each
    // become one U+FFFD, and the b between them survives. The literal is split because the hex
    // escape would otherwise take in the b as another digit.
    EXPECT_EQ(FilterHub::wcharFromString("a\xFF" "b\xC3"), U"a\uFFFDb\uFFFD");
}

TEST_F(LutFiles, NonAsciiPathLoads) {
    FilterHub hub;
    // The space and the upper-case extension have to load as well. The literal is split before the
    // f, which is a hex digit too.
    hub.loadLutModelHub(write("Kr\xC3\xA4" "ftig 1.CUBE", cubeText(2, identity(2))));
    EXPECT_EQ(hub.lut()->size(), 2u);
}

}  // namespace
}  // namespace velorin

namespace velorin {
namespace {

// Every 24-bit colour once, four bytes a pixel with a varying fourth byte.
std::vector<uint8_t> everyColour() {
    std::vector<uint8_t> pixels(std::size_t{4} << 24);
    // The pixel's index is its colour, byte 0 highest: pixel 0x010203 holds the bytes 1, 2, 3. The
    // tests rely on this to find a colour's result by its key.
    for (uint32_t key = 0; key < (1u << 24); ++key) {
        pixels[4 * key] = static_cast<uint8_t>(key >> 16);
        pixels[4 * key + 1] = static_cast<uint8_t>(key >> 8);
        pixels[4 * key + 2] = static_cast<uint8_t>(key);
        pixels[4 * key + 3] = static_cast<uint8_t>(key * 7);
    }
    return pixels;
}

// Whole frames are recoloured eight pixels at a time; each byte must be the
// one-pixel interpolation's, for every colour and for small and large tables
// (including ones whose results leave the byte range).
TEST_F(LutFiles, FramesGiveTheOnePixelResultForEveryColour) {
    std::mt19937 random(3);
    // About one value in seven falls below 0 and one in seven above 1. They are stored as 0 and
    // 255, so many entries sit at the ends, where extrapolation can leave the byte range.
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    const std::vector<uint8_t> all = everyColour();
    for (int n : {2, 3, 33, 64}) {
        SCOPED_TRACE(n);
        LutEngine engine;
        engine.loadLut(write("random.cube", cubeText(n, [&](int, int, int) {
                                 return std::array<float, 3>{value(random), value(random), value(random)};
                             })));
        std::vector<uint8_t> pixels = all;
        // An odd width: the last pixels of the frame take the one-pixel path.
        engine.apply(pixels.data(), 4093, static_cast<int32_t>((1u << 24) / 4093));
        // 4093 * 4099 = 16777207, so the last nine colours lie behind the frame. They have to stay
        // unchanged, which shows that apply() stops at width times height.
        const std::size_t covered = std::size_t{4093} * ((1u << 24) / 4093);
        // Every colour for the shipped size, every 7th for the others.
        const std::size_t stride = n == 33 ? 1 : 7;
        // A step of 7 shares no factor with 8, so the sampled pixels still take every position
        // within a group of eight.
        for (std::size_t key = 0; key < (std::size_t{1} << 24); key += stride) {
            const uint8_t* in = &all[4 * key];
            const uint8_t* out = &pixels[4 * key];
            if (key >= covered) {
                ASSERT_EQ(std::memcmp(in, out, 4), 0) << key;
                continue;
            }
            const auto want = engine.interpolate(in[0], in[1], in[2]);
            ASSERT_TRUE(out[0] == want[0] && out[1] == want[1] && out[2] == want[2] && out[3] == in[3])
                << "colour " << key;
        }
    }
}

// A second table in an engine that already recoloured frames: colours seen
// before keep the first table's results, new colours get the second's, on
// whole frames as on single pixels.
TEST_F(LutFiles, SecondTableKeepsTheResultsOfColoursSeenInEarlierFrames) {
    LutEngine engine;
    engine.loadLut(write("identity33.cube", cubeText(33, identity(33))));
    std::mt19937 random(5);
    std::vector<uint8_t> seenFrame(4 * 1000), freshFrame(4 * 1000);
    for (auto& byte : seenFrame) byte = static_cast<uint8_t>(random());
    for (auto& byte : freshFrame) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> first = seenFrame;
    // This pass fills the cache while the first table is loaded, so it has to come before the
    // second load.
    engine.apply(first.data(), 100, 10);

    auto invert = [](int r, int g, int b) { return std::array<float, 3>{1.0f - r, 1.0f - g, 1.0f - b}; };
    engine.loadLut(write("invert.cube", cubeText(2, invert)));
    std::vector<uint8_t> again = seenFrame;
    engine.apply(again.data(), 100, 10);
    EXPECT_EQ(again, first);

    std::vector<uint8_t> fresh = freshFrame;
    engine.apply(fresh.data(), 1000, 1);
    for (std::size_t i = 0; i < 1000; ++i) {
        const uint8_t* in = &freshFrame[4 * i];
        // Packs the three colour bytes and leaves out the fourth, since two pixels that differ
        // only there are the same colour to the cache.
        const std::size_t key = (std::size_t{in[0]} << 16) | (std::size_t{in[1]} << 8) | in[2];
        bool wasSeen = false;
        for (std::size_t j = 0; j < 1000 && !wasSeen; ++j)
            wasSeen = ((std::size_t{seenFrame[4 * j]} << 16) | (std::size_t{seenFrame[4 * j + 1]} << 8) |
                       seenFrame[4 * j + 2]) == key;
        // A colour that happens to be in both frames keeps the first table's bytes and would fail
        // the comparison with the second table.
        if (wasSeen) continue;
        const auto want = engine.interpolate(in[0], in[1], in[2]);
        EXPECT_EQ(fresh[4 * i], want[0]) << i;
        EXPECT_EQ(fresh[4 * i + 1], want[1]) << i;
        EXPECT_EQ(fresh[4 * i + 2], want[2]) << i;
        EXPECT_EQ(fresh[4 * i + 3], in[3]) << i;
    }
}

}  // namespace
}  // namespace velorin

#include "engine/color/LutKernel.h"

namespace velorin {
namespace {

// A smooth picture with sensor-like noise: many distinct, similar colours.
std::vector<uint8_t> noisyFrame(int width, int height, unsigned seed) {
    // The same seed gives the same frame within one build. The distribution's exact values are
    // left to the standard library, so tests should derive what they expect from the frame, not
    // from fixed bytes.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    std::vector<uint8_t> pixels(std::size_t{4} * width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The channels swing over 30 to 150, 40 to 180 and 70 to 170. With a noise deviation
            // of 6 the clamp below is seldom needed, but it keeps the cast to a byte defined.
            const float base[3] = {90.0f + 60.0f * std::sin(x * 0.04f), 110.0f + 70.0f * std::cos(y * 0.06f),
                                   120.0f + 50.0f * std::sin((x + y) * 0.03f)};
            uint8_t* p = &pixels[4 * (std::size_t(y) * width + x)];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0.0f, 255.0f));
            p[3] = static_cast<uint8_t>(x + y);
        }
    return pixels;
}

// Every colour has its own cache entry.
TEST(LutKernel, EntryIndexIsOneToOne) {
    std::vector<bool> used(kLutEntries);
    for (uint32_t key = 0; key < kLutEntries; ++key) {
        // The top eight bits are set on purpose: the index still has to be below kLutEntries, so
        // those bits must not push it out of range.
        const uint32_t index = lutEntryIndex(key | 0xff000000u);
        ASSERT_LT(index, kLutEntries);
        ASSERT_FALSE(used[index]) << key;
        used[index] = true;
    }
}

// The AVX2 lookup and the plain loop give the same pixels and misses, for
// runs shorter than its read-ahead, runs that wrap its index ring many times,
// counts that leave a tail of fewer than eight pixels, and a run of every
// colour (so each colour's entry is found where lutEntryIndex puts it).
TEST(LutKernel, LookupFormsAgree) {
    std::vector<uint32_t> entries(kLutEntries);
    std::mt19937 random(9);
    // Three entries in four are marked done, so about a quarter of the lookups miss and both
    // outcomes are mixed within a group of eight.
    for (auto& e : entries) e = (random() & 0x00ffffffu) | ((random() & 3) ? kLutEntryDone : 0u);
    // GTEST_SKIP leaves the test here, so lutLookup is not called on a processor without AVX2.
    if (!lutKernelAvailable()) GTEST_SKIP() << "no AVX2";
    const std::vector<uint8_t> noisy = noisyFrame(203, 37, 4);
    const std::vector<uint8_t> all = everyColour();
    struct Run {
        const std::vector<uint8_t>* frame;
        std::size_t count;
    };
    // 263 is 32 groups of eight and 7 pixels, 264 is 33 groups with no rest, and 1421 is 177
    // groups and 5. The whole noisy frame has 203 * 37 = 7511 pixels, which again leaves 7.
    const Run runs[] = {{&noisy, 5}, {&noisy, 8}, {&noisy, 263}, {&noisy, 264}, {&noisy, 1421}, {&noisy, noisy.size() / 4},
                        {&all, all.size() / 4}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.count);
        const std::size_t count = run.count;
        std::vector<uint8_t> fast(run.frame->begin(), run.frame->begin() + static_cast<std::ptrdiff_t>(4 * count));
        std::vector<uint8_t> plain = fast;
        // Every pixel may miss, so the lists have room for count entries. They are cut to the
        // returned number before they are compared, as the rest is unused.
        std::vector<uint32_t> fastMisses(count), plainMisses(count);
        const std::size_t plainCount = lutLookupBaseline(entries.data(), plain.data(), count, plainMisses.data(), 0);
        const std::size_t fastCount = lutLookup(entries.data(), fast.data(), count, fastMisses.data());
        // Two empty miss lists would agree without proving much. Runs of 5 or 8 pixels may well
        // have no miss, so only the longer ones are held to this.
        if (count > 100) {
            EXPECT_GT(plainCount, 0u);
        }
        ASSERT_EQ(fastCount, plainCount);
        fastMisses.resize(fastCount);
        plainMisses.resize(plainCount);
        EXPECT_EQ(fastMisses, plainMisses);
        EXPECT_TRUE(fast == plain);
    }
}

// A noisy frame recoloured cold and then again from the cache gives the
// one-pixel interpolation of every pixel both times.
TEST_F(LutFiles, NoisyFrameColdAndWarmGiveTheOnePixelResults) {
    auto grade = [](int r, int g, int b) {
        const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
        return std::array<float, 3>{std::pow(x, 0.8f), 0.9f * y + 0.1f * z, 0.05f + 0.9f * std::sqrt(z)};
    };
    LutEngine engine;
    engine.loadLut(write("grade.cube", cubeText(33, grade)));
    const std::vector<uint8_t> frame = noisyFrame(640, 120, 8);
    std::vector<uint8_t> want = frame;
    // Builds the expected frame one pixel at a time. Only three bytes are copied back, so the
    // fourth keeps its value from the input.
    for (std::size_t i = 0; i < want.size(); i += 4) {
        const auto v = engine.interpolate(want[i], want[i + 1], want[i + 2]);
        std::copy(v.begin(), v.end(), want.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The engine lives outside the loop, so the second pass finds the colours entered by the
    // first. The pixels are copied afresh each time, because apply() overwrites them.
    for (const char* pass : {"cold", "warm"}) {
        SCOPED_TRACE(pass);
        std::vector<uint8_t> pixels = frame;
        engine.apply(pixels.data(), 640, 120);
        ASSERT_EQ(pixels, want);
    }
}

// Warming enters every colour of the frame as apply() would and leaves the
// frame alone: after a second table in the same engine, the warmed colours
// still give the first table's results, for frames of one pixel, of exactly
// one chunk and of more than one.
TEST_F(LutFiles, WarmedColoursAreInTheCacheAndTheFrameStaysAsItWas) {
    auto grade = [](int r, int g, int b) {
        const float x = r / 32.0f, y = g / 32.0f, z = b / 32.0f;
        return std::array<float, 3>{std::pow(x, 0.8f), 0.9f * y + 0.1f * z, 0.05f + 0.9f * std::sqrt(z)};
    };
    auto invert = [](int r, int g, int b) { return std::array<float, 3>{1.0f - r, 1.0f - g, 1.0f - b}; };
    const std::string graded = write("grade.cube", cubeText(33, grade)), inverted = write("invert.cube", cubeText(2, invert));
    // The last size has 100 * 83 = 8300 pixels, 108 more than the one before it.
    const std::pair<int, int> sizes[] = {{1, 1}, {8192, 1}, {100, 83}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<uint8_t> frame = noisyFrame(width, height, 3);
        std::vector<uint8_t> want = frame;
        LutEngine fresh;
        fresh.loadLut(graded);
        fresh.apply(want.data(), width, height);

        LutEngine engine;
        engine.loadLut(graded);
        std::vector<uint8_t> pixels = frame;
        // Warming has to happen while the graded table is loaded, because what enters the cache is
        // that table's result.
        engine.warm(pixels.data(), width, height);
        EXPECT_EQ(pixels, frame);
        // The inverting table makes a colour that was left out visible: a red of 90 becomes about
        // 110 in the graded table but about 165 here.
        engine.loadLut(inverted);
        engine.apply(pixels.data(), width, height);
        EXPECT_EQ(pixels, want);
    }
}

}  // namespace
}  // namespace velorin
