// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row loops behind the RGB to 4:2:0 conversions, shared by the plain and
// the hand-vectorised kernels so every kernel gives the same bytes.

#include <cstdint>
#include <vector>

namespace velorin::imaging::yuv {

// BT.709 in 8-bit fixed point (x 256). Video range scales luma by 219/255 and
// chroma by 224/255; every chroma row sums to zero so grey stays at 128.
struct Coefficients {
    int yr, yg, yb, yOffset;  // offset includes the rounding half
    int ur, ug, ub;
    int vr, vg, vb;
};
inline constexpr Coefficients kVideo{47, 157, 16, (16 << 8) + 128, -26, -86, 112, 112, -102, -10};
inline constexpr Coefficients kFull{54, 183, 19, 128, -29, -99, 128, 128, -116, -12};
// Chroma is taken from the sum of a 2x2 block: 10 fractional bits.
inline constexpr int kChromaOffset = (128 << 10) + 512;

// Two picture rows and what they give: their two luma rows and one chroma
// row. For an odd last row `bottom` is `top` and `yBottom` is null. Cb and Cr
// go to u[i * step] and v[i * step] (step 2: one interleaved plane, v = u + 1).
struct YuvRows {
    const uint8_t* top;
    const uint8_t* bottom;
    uint8_t* yTop;
    uint8_t* yBottom;
    uint8_t* u;
    uint8_t* v;
    int step;
    int width;
    bool redFirst;  // RGBA; otherwise BGRA
};

using YuvRowsKernel = void (*)(const YuvRows&, const Coefficients&);

// The plain loops, the reference every other kernel is held to.
void yuvRowsPlain(const YuvRows& rows, const Coefficients& c);
#if defined(__x86_64__)
// AVX2: 32 pixels at a time, the rest by the plain loops. Only for CPUs that
// have it.
void yuvRowsAvx2(const YuvRows& rows, const Coefficients& c);
#endif

struct YuvRowsVariant {
    const char* name;
    YuvRowsKernel kernel;
};
// The kernels this CPU can run, the plain loops first.
std::vector<YuvRowsVariant> yuvRowsVariants();
// The fastest of them, chosen on the first call.
YuvRowsKernel yuvRowsKernel();

}  // namespace velorin::imaging::yuv
