// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row loops behind the 4:2:0 to RGB conversions, shared by the plain and
// the hand-vectorised kernels so every kernel gives the same bytes.
//
// BT.709 in 16-bit fixed point; every term carries 5 fractional bits and
// weights are the matrix entries times 2^13. Luma is the high half of
// (Y << 8) * weight, its black level a constant taken off with the chroma
// terms. A chroma sample's offset from grey, shifted up by 7 bits (a), is
// weighted with the rounded high product (a * w + 2^14) >> 15. Each channel
// is the luma term plus its chroma terms plus the rounding half, shifted down
// by 5 and clamped to a byte: within one level of the exact matrix for every
// Y, Cb and Cr. No intermediate leaves 16 bits. Each 2x2 block of pixels
// takes its chroma sample; an odd last column or row uses the last sample.

#include <cstdint>
#include <vector>

namespace velorin::imaging::yuv {

struct RgbCoefficients {
    int yOffset;  // black level of luma (16 in video range)
    int y;        // luma gain
    int rv;       // Cr into red
    int gu, gv;   // Cb and Cr out of green
    int bu;       // Cb into blue
};
// Video range: luma 16..235 and chroma 16..240 stretched to 0..255.
inline constexpr RgbCoefficients kVideoToRgb{16, 9539, 14686, 1747, 4366, 17305};
inline constexpr RgbCoefficients kFullToRgb{0, 8192, 12901, 1535, 3835, 15201};

// (a * w + 2^14) >> 15: the rounded high product of two 16-bit lanes.
inline int roundedHighProduct(int a, int w) { return (a * w + (1 << 14)) >> 15; }
// The luma term, the high half of (Y << 8) * weight, and its black level.
inline int lumaTerm(int y, const RgbCoefficients& c) { return (y * 256 * c.y) >> 16; }
inline int lumaBlack(const RgbCoefficients& c) { return (c.yOffset * c.y + 128) >> 8; }

// Two luma rows sharing one chroma row, and the two picture rows they give.
// For an odd last row `yBottom` and `bottom` are null. Cb and Cr are read at
// u[i * step] and v[i * step] (step 2: one interleaved plane, v = u + 1).
struct RgbRows {
    const uint8_t* yTop;
    const uint8_t* yBottom;
    const uint8_t* u;
    const uint8_t* v;
    int step;
    uint8_t* top;
    uint8_t* bottom;
    int width;
    bool redFirst;  // RGBA; otherwise BGRA. Alpha is 255.
};

using RgbRowsKernel = void (*)(const RgbRows&, const RgbCoefficients&);

// The plain loops, the reference every other kernel is held to.
void rgbRowsPlain(const RgbRows& rows, const RgbCoefficients& c);
#if defined(__x86_64__)
// AVX2: 32 pixels at a time, the rest by the plain loops. Only for CPUs
// that have it.
void rgbRowsAvx2(const RgbRows& rows, const RgbCoefficients& c);
#endif
// One row whose every pixel has a chroma sample of its own (4:4:4), by the
// plain loops' arithmetic: the top row of `rows` with u[x] and v[x]; the
// step and the bottom row are not used.
void rgbRowFullChroma(const RgbRows& rows, const RgbCoefficients& c);

struct RgbRowsVariant {
    const char* name;
    RgbRowsKernel kernel;
};
// The kernels this CPU can run, the plain loops first.
std::vector<RgbRowsVariant> rgbRowsVariants();
// The fastest of them, chosen on the first call.
const RgbRowsVariant& rgbRowsChoice();

}  // namespace velorin::imaging::yuv
