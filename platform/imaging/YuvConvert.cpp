// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/YuvConvert.h"
#include "platform/imaging/CpuFeatures.h"
#include "platform/imaging/VectorClones.h"
#include "platform/imaging/RgbRows.h"
#include "platform/imaging/YuvRows.h"

namespace velorin::imaging {

namespace {

using yuv::Coefficients;
using yuv::kFull;
using yuv::kVideo;

// Converts between 4-byte RGB pictures and separate luma and chroma planes, in both directions.
// The public functions check the buffers and then walk the picture, handing row pointers to a
// kernel that does the arithmetic. With 4:2:0 chroma a step covers two picture rows and one chroma
// row; 4:2:2 and 4:4:4 go row by row. Interleaved and planar chroma share the same loops and
// differ in the start pointers, the strides and the step between samples. Luma alone skips the
// kernel choice and calls the row loop directly.
inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }


// Every coefficient is positive and each range's sum with the offset stays
// below 2^16, so luma is exact in 16-bit lanes and needs no clamp.
template <int R, int G, int B>
VELORIN_VECTOR_CLONES void lumaRow(const uint8_t* __restrict s, uint8_t* __restrict y, int width,
                                   const Coefficients c) {
    const auto yr = static_cast<uint16_t>(c.yr), yg = static_cast<uint16_t>(c.yg), yb = static_cast<uint16_t>(c.yb);
    const auto offset = static_cast<uint16_t>(c.yOffset);
    for (int x = 0; x < width; ++x) {
        // Arithmetic on uint16_t is promoted to int, so the casts bring each product back to 16
        // bits. Nothing is lost, as the whole sum stays below 2^16, and the high byte is the luma
        // value.
        const auto v = static_cast<uint16_t>(static_cast<uint16_t>(yr * s[4 * x + R]) +
                                             static_cast<uint16_t>(yg * s[4 * x + G]) +
                                             static_cast<uint16_t>(yb * s[4 * x + B]) + offset);
        y[x] = static_cast<uint8_t>(v >> 8);
    }
}
// A pixel with 255 in all three channels is the largest sum; a change of coefficients that would
// wrap in 16 bits stops the build here.
static_assert((kVideo.yr + kVideo.yg + kVideo.yb) * 255 + kVideo.yOffset < 65536);
static_assert((kFull.yr + kFull.yg + kFull.yb) * 255 + kFull.yOffset < 65536);

// One chroma row from two picture rows; `pairs` whole 2x2 blocks, then an odd
// column paired with itself. Cb and Cr go to u[i * Step] and v[i * Step]
// (Step 2: one interleaved plane, which is why u and v may not be restrict).
template <int R, int G, int B, int Step>
VELORIN_VECTOR_CLONES void chromaRow(const uint8_t* __restrict s0, const uint8_t* __restrict s1, uint8_t* u,
                                     uint8_t* v, int width, const Coefficients c) {
    constexpr int step = Step;
    const int pairs = width / 2;
    constexpr int kOffset = yuv::kChromaOffset;
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* a = s0 + 8 * i;
        const uint8_t* b = s1 + 8 * i;
        // The four samples are summed, not averaged: 10, 20, 30 and 40 give 100, and two of the
        // ten bits shifted out below do the division by four.
        const int r = a[R] + a[4 + R] + b[R] + b[4 + R];
        const int g = a[G] + a[4 + G] + b[G] + b[4 + G];
        const int bl = a[B] + a[4 + B] + b[B] + b[4 + B];
        u[i * step] = clampByte((c.ur * r + c.ug * g + c.ub * bl + kOffset) >> 10);
        v[i * step] = clampByte((c.vr * r + c.vg * g + c.vb * bl + kOffset) >> 10);
    }
    // Doubling keeps the scale of a four-sample sum without reading past the row. At width 5,
    // pairs is 2, so a points at byte 16, the fifth pixel, and the result becomes the third chroma
    // sample.
    if (width % 2) {
        const uint8_t* a = s0 + 8 * pairs;
        const uint8_t* b = s1 + 8 * pairs;
        const int r = 2 * (a[R] + b[R]), g = 2 * (a[G] + b[G]), bl = 2 * (a[B] + b[B]);
        u[pairs * step] = clampByte((c.ur * r + c.ug * g + c.ub * bl + kOffset) >> 10);
        v[pairs * step] = clampByte((c.vr * r + c.vg * g + c.vb * bl + kOffset) >> 10);
    }
}

// The source order and the chroma layout are fixed at compile time.
template <int R, int G, int B, int Step>
void plainYuvRows(const yuv::YuvRows& r, const Coefficients& c) {
    // For an odd last row the caller passes the same row as top and bottom with a null yBottom:
    // luma is written once, and chroma averages the row with itself.
    lumaRow<R, G, B>(r.top, r.yTop, r.width, c);
    if (r.yBottom) lumaRow<R, G, B>(r.bottom, r.yBottom, r.width, c);
    chromaRow<R, G, B, Step>(r.top, r.bottom, r.u, r.v, r.width, c);
}

// Width counts samples, not bytes: an interleaved plane has one sample per Cb and Cr pair, at two
// bytes each. Larger planes pass. The cast comes before the multiplication so that the product is
// formed in size_t.
bool planeFits(const Buffer& plane, int width, int height, int bytesPerSample) {
    return plane.data && plane.width >= width && plane.height >= height &&
           plane.rowBytes >= static_cast<std::size_t>(width) * bytesPerSample;
}

// Each pair of rows gives its luma and chroma while it is in the cache.
Error convert(const Buffer& src, RgbOrder order, const Buffer& y, uint8_t* u, std::size_t uRow, uint8_t* v,
              std::size_t vRow, int step, YuvRange range) {
    const Coefficients& c = range == YuvRange::video ? kVideo : kFull;
    const yuv::YuvRowsKernel kernel = yuv::yuvRowsKernel();
    for (int row = 0; row < (src.height + 1) / 2; ++row) {
        // With height 5 the loop runs three times, and the last turn has top = bottom = 4. The
        // repeated row still feeds the chroma average, while yBottom is null so that its luma
        // isn't written again.
        const int top = 2 * row, bottom = top + 1 < src.height ? top + 1 : top;
        kernel({.top = src.row(top),
                .bottom = src.row(bottom),
                .yTop = y.row(top),
                .yBottom = bottom != top ? y.row(bottom) : nullptr,
                .u = u + row * uRow,
                .v = v + row * vRow,
                .step = step,
                .width = src.width,
                .redFirst = order == RgbOrder::rgba},
               c);
    }
    return Error::none;
}

// Serves both directions, so rgb may be the source or the destination; it sets the picture size
// the planes are measured against. c2 is null when c1 holds both chroma channels interleaved.
Error checkYuv(const Buffer& rgb, const Buffer& y, const Buffer& c1, int c1Bytes, const Buffer* c2) {
    if (!rgb.data || !y.data || !c1.data || (c2 && !c2->data)) return Error::nullPointerArgument;
    if (!rgb.valid(4)) return Error::invalidRowBytes;
    // Rounded up so that an odd last column or row has a chroma sample: a 5x3 picture needs 3x2
    // samples.
    const int cw = (rgb.width + 1) / 2, ch = (rgb.height + 1) / 2;
    if (!planeFits(y, rgb.width, rgb.height, 1) || !planeFits(c1, cw, ch, c1Bytes) ||
        (c2 && !planeFits(*c2, cw, ch, 1)))
        return Error::bufferSizeMismatch;
    return Error::none;
}

// Each pair of luma rows and their chroma row at once, by the chosen kernel.
Error toRgb(const Buffer& y, const uint8_t* u, std::size_t uRow, const uint8_t* v, std::size_t vRow, int step,
            YuvRange range, const Buffer& dst, RgbOrder order) {
    const yuv::RgbCoefficients& c = range == YuvRange::video ? yuv::kVideoToRgb : yuv::kFullToRgb;
    const yuv::RgbRowsKernel kernel = yuv::rgbRowsChoice().kernel;
    for (int row = 0; row < (dst.height + 1) / 2; ++row) {
        const int top = 2 * row;
        // Here an odd last row has no partner at all: both bottom pointers are null, and the
        // kernel writes the top row alone.
        const bool pair = top + 1 < dst.height;
        kernel({.yTop = y.row(top),
                .yBottom = pair ? y.row(top + 1) : nullptr,
                .u = u + row * uRow,
                .v = v + row * vRow,
                .step = step,
                .top = dst.row(top),
                .bottom = pair ? dst.row(top + 1) : nullptr,
                .width = dst.width,
                .redFirst = order == RgbOrder::rgba},
               c);
    }
    return Error::none;
}

// A chroma row for every picture row (4:2:2 and 4:4:4), `chromaWidth`
// samples each, every row by `kernel`.
Error fullHeightToRgb(const Buffer& y, const Buffer& u, const Buffer& v, int chromaWidth, yuv::RgbRowsKernel kernel,
                      YuvRange range, const Buffer& dst, RgbOrder order) {
    // The null test comes first, then the layout of dst, then the plane sizes. All checks precede
    // the first write, so a refused call leaves dst untouched.
    if (!dst.data || !y.data || !u.data || !v.data) return Error::nullPointerArgument;
    if (!dst.valid(4)) return Error::invalidRowBytes;
    // chromaWidth has to match how the kernel indexes chroma: half the width rounded up for one
    // reading a sample per two pixels, the full width for one reading u[x]. The chroma planes need
    // the full picture height.
    if (!planeFits(y, dst.width, dst.height, 1) || !planeFits(u, chromaWidth, dst.height, 1) ||
        !planeFits(v, chromaWidth, dst.height, 1))
        return Error::bufferSizeMismatch;
    const yuv::RgbCoefficients& c = range == YuvRange::video ? yuv::kVideoToRgb : yuv::kFullToRgb;
    for (int row = 0; row < dst.height; ++row)
        kernel({.yTop = y.row(row),
                .yBottom = nullptr,
                .u = u.row(row),
                .v = v.row(row),
                .step = 1,
                .top = dst.row(row),
                .bottom = nullptr,
                .width = dst.width,
                .redFirst = order == RgbOrder::rgba},
               c);
    return Error::none;
}

}  // namespace

namespace yuv {

void yuvRowsPlain(const YuvRows& r, const Coefficients& c) {
    // The first three template arguments are the byte positions of red, green and blue in a pixel,
    // the fourth the chroma step. A step other than 2 is handled as 1.
    if (r.redFirst)
        r.step == 2 ? plainYuvRows<0, 1, 2, 2>(r, c) : plainYuvRows<0, 1, 2, 1>(r, c);
    else
        r.step == 2 ? plainYuvRows<2, 1, 0, 2>(r, c) : plainYuvRows<2, 1, 0, 1>(r, c);
}

std::vector<YuvRowsVariant> yuvRowsVariants() {
    // yuvRowsKernel() takes the last entry, so the plain loops must stay first and faster kernels
    // follow.
    std::vector<YuvRowsVariant> variants{{"plain", yuvRowsPlain}};
#if defined(__x86_64__)
    if (cpuHasAvx2()) variants.push_back({"avx2", yuvRowsAvx2});
#endif
    return variants;
}

YuvRowsKernel yuvRowsKernel() {
    // Initialised on the first call and kept, so later conversions don't query the CPU or build
    // the list again.
    static const YuvRowsKernel best = yuvRowsVariants().back().kernel;
    return best;
}

}  // namespace yuv

Error rgbToNv12(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& uv, YuvRange range) {
    if (Error e = checkYuv(src, y, uv, 2, nullptr); e != Error::none) return e;
    // Cb and Cr share one plane: both use its stride, Cr starts one byte later, and step 2 skips
    // the other channel. Sample 3 has Cb at byte 6 and Cr at byte 7.
    return convert(src, order, y, uv.data, uv.rowBytes, uv.data + 1, uv.rowBytes, 2, range);
}

Error rgbToI420(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& u, const Buffer& v,
                YuvRange range) {
    if (Error e = checkYuv(src, y, u, 1, &v); e != Error::none) return e;
    return convert(src, order, y, u.data, u.rowBytes, v.data, v.rowBytes, 1, range);
}

Error nv12ToRgb(const Buffer& y, const Buffer& uv, YuvRange range, const Buffer& dst, RgbOrder order) {
    // The planes are checked against dst, whose size decides how much is converted; a larger luma
    // plane gives its top left part.
    if (Error e = checkYuv(dst, y, uv, 2, nullptr); e != Error::none) return e;
    return toRgb(y, uv.data, uv.rowBytes, uv.data + 1, uv.rowBytes, 2, range, dst, order);
}

Error i420ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order) {
    if (Error e = checkYuv(dst, y, u, 1, &v); e != Error::none) return e;
    return toRgb(y, u.data, u.rowBytes, v.data, v.rowBytes, 1, range, dst, order);
}

Error i422ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order) {
    // Row by row: the kernel's single last row, each with its chroma row.
    return fullHeightToRgb(y, u, v, (dst.width + 1) / 2, yuv::rgbRowsChoice().kernel, range, dst, order);
}

Error i444ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order) {
    // This kernel reads a chroma sample for each pixel, so the chroma planes must be as wide as
    // dst. The CPU-chosen kernel would spread each sample over two pixels.
    return fullHeightToRgb(y, u, v, dst.width, yuv::rgbRowFullChroma, range, dst, order);
}

Error rgbToLuma(const Buffer& src, RgbOrder order, const Buffer& plane) {
    if (!src.data || !plane.data) return Error::nullPointerArgument;
    if (!src.valid(4)) return Error::invalidRowBytes;
    if (!planeFits(plane, src.width, src.height, 1)) return Error::bufferSizeMismatch;
    for (int row = 0; row < src.height; ++row) {
        // Full-range coefficients are used whatever the caller does with the plane, so black gives
        // the lowest luma and not a video-range level. An order other than bgra is read as red
        // first.
        if (order == RgbOrder::bgra)
            lumaRow<2, 1, 0>(src.row(row), plane.row(row), src.width, kFull);
        else
            lumaRow<0, 1, 2>(src.row(row), plane.row(row), src.width, kFull);
    }
    return Error::none;
}

}  // namespace velorin::imaging
