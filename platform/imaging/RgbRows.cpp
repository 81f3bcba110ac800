// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/RgbRows.h"

#include "platform/imaging/CpuFeatures.h"

namespace velorin::imaging::yuv {

namespace {

// Turns rows of luma and chroma samples into 4-byte pixels with scalar arithmetic, and lists the
// kernels that can do the same job. The chroma terms of a pixel are worked out first and then
// added to its luma term. Byte order is a template argument, so the red-first test is made once
// per call.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The chroma terms of one sample, each with the rounding half and luma's
// black level folded in (green's is subtracted, so both go the other way).
struct ChromaTerms {
    int r, g, b;
};

inline ChromaTerms chromaTerms(int cb, int cr, const RgbCoefficients& c) {
    // In video range black is (16 * 9539 + 128) >> 8 = 596, so the red and blue bias is 16 - 596 =
    // -580. Grey chroma at luma 16 gives (596 - 580) >> 5 = 0, and at luma 235 (8756 - 580) >> 5 =
    // 255.
    const int u = (cb - 128) * 128, v = (cr - 128) * 128, black = lumaBlack(c);
    return {roundedHighProduct(v, c.rv) + 16 - black,
            roundedHighProduct(u, c.gu) + roundedHighProduct(v, c.gv) - 16 + black,
            roundedHighProduct(u, c.bu) + 16 - black};
}

template <int R, int B>
inline void pixel(uint8_t* out, int luma, const ChromaTerms& t, const RgbCoefficients& c) {
    const int l = lumaTerm(luma, c);
    out[R] = clampByte((l + t.r) >> 5);
    out[1] = clampByte((l - t.g) >> 5);
    out[B] = clampByte((l + t.b) >> 5);
    out[3] = 255;
}

template <int R, int B>
void plainRgbRows(const RgbRows& r, const RgbCoefficients& c) {
    for (int x = 0; x < r.width; ++x) {
        const int i = x / 2 * r.step;
        const ChromaTerms t = chromaTerms(r.u[i], r.v[i], c);
        pixel<R, B>(r.top + 4 * x, r.yTop[x], t, c);
        if (r.yBottom) pixel<R, B>(r.bottom + 4 * x, r.yBottom[x], t, c);
    }
}

template <int R, int B>
void plainFullChromaRow(const RgbRows& r, const RgbCoefficients& c) {
    for (int x = 0; x < r.width; ++x) pixel<R, B>(r.top + 4 * x, r.yTop[x], chromaTerms(r.u[x], r.v[x], c), c);
}

}  // namespace

void rgbRowFullChroma(const RgbRows& r, const RgbCoefficients& c) {
    if (r.redFirst)
        plainFullChromaRow<0, 2>(r, c);
    else
        plainFullChromaRow<2, 0>(r, c);
}

void rgbRowsPlain(const RgbRows& r, const RgbCoefficients& c) {
    if (r.redFirst)
        plainRgbRows<0, 2>(r, c);
    else
        plainRgbRows<2, 0>(r, c);
}

std::vector<RgbRowsVariant> rgbRowsVariants() {
    // Order matters: rgbRowsChoice() takes the last entry, so a faster kernel must be appended
    // after the slower ones.
    std::vector<RgbRowsVariant> variants{{"plain", rgbRowsPlain}};
#if defined(__x86_64__)
    if (cpuHasAvx2()) variants.push_back({"avx2", rgbRowsAvx2});
#endif
    return variants;
}

const RgbRowsVariant& rgbRowsChoice() {
    // Held by value, because the vector it comes from is gone once the statement ends.
    static const RgbRowsVariant best = rgbRowsVariants().back();
    return best;
}

}  // namespace velorin::imaging::yuv
