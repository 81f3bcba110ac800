// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/YuvConvert.h"
#include "platform/imaging/VectorClones.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

namespace velorin::imaging {

namespace {

// BT.709 in 8-bit fixed point (x 256). Video range scales luma by 219/255 and
// chroma by 224/255; every chroma row sums to zero so grey stays at 128.
struct Coefficients {
    int yr, yg, yb, yOffset;  // offset includes the rounding half
    int ur, ug, ub;
    int vr, vg, vb;
};
constexpr Coefficients kVideo{47, 157, 16, (16 << 8) + 128, -26, -86, 112, 112, -102, -10};
constexpr Coefficients kFull{54, 183, 19, 128, -29, -99, 128, 128, -116, -12};

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }


template <int R, int G, int B>
VELORIN_VECTOR_CLONES void lumaRow(const uint8_t* __restrict s, uint8_t* __restrict y, int width,
                                   const Coefficients c) {
    for (int x = 0; x < width; ++x) {
        const int v = (c.yr * s[4 * x + R] + c.yg * s[4 * x + G] + c.yb * s[4 * x + B] + c.yOffset) >> 8;
        y[x] = clampByte(v);
    }
}

// One chroma row from two picture rows; `pairs` whole 2x2 blocks, then an odd
// column paired with itself. Cb and Cr go to u[i * step] and v[i * step].
template <int R, int G, int B>
VELORIN_VECTOR_CLONES void chromaRow(const uint8_t* __restrict s0, const uint8_t* __restrict s1,
                                     uint8_t* __restrict u, uint8_t* __restrict v, int step, int width,
                                     const Coefficients c) {
    const int pairs = width / 2;
    constexpr int kOffset = (128 << 10) + 512;  // sums of four pixels: 10 fractional bits
    for (int i = 0; i < pairs; ++i) {
        const uint8_t* a = s0 + 8 * i;
        const uint8_t* b = s1 + 8 * i;
        const int r = a[R] + a[4 + R] + b[R] + b[4 + R];
        const int g = a[G] + a[4 + G] + b[G] + b[4 + G];
        const int bl = a[B] + a[4 + B] + b[B] + b[4 + B];
        u[i * step] = clampByte((c.ur * r + c.ug * g + c.ub * bl + kOffset) >> 10);
        v[i * step] = clampByte((c.vr * r + c.vg * g + c.vb * bl + kOffset) >> 10);
    }
    if (width % 2) {
        const uint8_t* a = s0 + 8 * pairs;
        const uint8_t* b = s1 + 8 * pairs;
        const int r = 2 * (a[R] + b[R]), g = 2 * (a[G] + b[G]), bl = 2 * (a[B] + b[B]);
        u[pairs * step] = clampByte((c.ur * r + c.ug * g + c.ub * bl + kOffset) >> 10);
        v[pairs * step] = clampByte((c.vr * r + c.vg * g + c.vb * bl + kOffset) >> 10);
    }
}

bool planeFits(const Buffer& plane, int width, int height, int bytesPerSample) {
    return plane.data && plane.width >= width && plane.height >= height &&
           plane.rowBytes >= static_cast<std::size_t>(width) * bytesPerSample;
}

// The source order picks the channel offsets at compile time.
template <int R, int G, int B>
void toYuv(const Buffer& src, const Buffer& y, uint8_t* u, std::size_t uRow, uint8_t* v, std::size_t vRow, int step,
           const Coefficients& c) {
    for (int row = 0; row < src.height; ++row) lumaRow<R, G, B>(src.row(row), y.row(row), src.width, c);
    for (int row = 0; row < (src.height + 1) / 2; ++row) {
        const uint8_t* s0 = src.row(2 * row);
        const uint8_t* s1 = src.row(2 * row + 1 < src.height ? 2 * row + 1 : 2 * row);
        chromaRow<R, G, B>(s0, s1, u + row * uRow, v + row * vRow, step, src.width, c);
    }
}

Error convert(const Buffer& src, RgbOrder order, const Buffer& y, uint8_t* u, std::size_t uRow, uint8_t* v,
              std::size_t vRow, int step, YuvRange range) {
    const Coefficients& c = range == YuvRange::video ? kVideo : kFull;
    if (order == RgbOrder::bgra)
        toYuv<2, 1, 0>(src, y, u, uRow, v, vRow, step, c);
    else
        toYuv<0, 1, 2>(src, y, u, uRow, v, vRow, step, c);
    return Error::none;
}

Error checkYuv(const Buffer& rgb, const Buffer& y, const Buffer& c1, int c1Bytes, const Buffer* c2) {
    if (!rgb.data || !y.data || !c1.data || (c2 && !c2->data)) return Error::nullPointerArgument;
    if (!rgb.valid(4)) return Error::invalidRowBytes;
    const int cw = (rgb.width + 1) / 2, ch = (rgb.height + 1) / 2;
    if (!planeFits(y, rgb.width, rgb.height, 1) || !planeFits(c1, cw, ch, c1Bytes) ||
        (c2 && !planeFits(*c2, cw, ch, 1)))
        return Error::bufferSizeMismatch;
    return Error::none;
}

int stride(const Buffer& b) { return static_cast<int>(b.rowBytes); }

Error finishRgb(const Buffer& dst, RgbOrder order, int result) {
    if (result != 0) return Error::invalidParameter;
    if (order == RgbOrder::rgba)
        libyuv::ARGBToABGR(dst.data, stride(dst), dst.data, stride(dst), dst.width, dst.height);
    return Error::none;
}

const libyuv::YuvConstants* constants(YuvRange range) {
    return range == YuvRange::video ? &libyuv::kYuvH709Constants : &libyuv::kYuvF709Constants;
}

}  // namespace

Error rgbToNv12(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& uv, YuvRange range) {
    if (Error e = checkYuv(src, y, uv, 2, nullptr); e != Error::none) return e;
    return convert(src, order, y, uv.data, uv.rowBytes, uv.data + 1, uv.rowBytes, 2, range);
}

Error rgbToI420(const Buffer& src, RgbOrder order, const Buffer& y, const Buffer& u, const Buffer& v,
                YuvRange range) {
    if (Error e = checkYuv(src, y, u, 1, &v); e != Error::none) return e;
    return convert(src, order, y, u.data, u.rowBytes, v.data, v.rowBytes, 1, range);
}

Error nv12ToRgb(const Buffer& y, const Buffer& uv, YuvRange range, const Buffer& dst, RgbOrder order) {
    if (Error e = checkYuv(dst, y, uv, 2, nullptr); e != Error::none) return e;
    return finishRgb(dst, order,
                     libyuv::NV12ToARGBMatrix(y.data, stride(y), uv.data, stride(uv), dst.data, stride(dst),
                                              constants(range), dst.width, dst.height));
}

Error i420ToRgb(const Buffer& y, const Buffer& u, const Buffer& v, YuvRange range, const Buffer& dst,
                RgbOrder order) {
    if (Error e = checkYuv(dst, y, u, 1, &v); e != Error::none) return e;
    return finishRgb(dst, order,
                     libyuv::I420ToARGBMatrix(y.data, stride(y), u.data, stride(u), v.data, stride(v), dst.data,
                                              stride(dst), constants(range), dst.width, dst.height));
}

Error rgbToLuma(const Buffer& src, RgbOrder order, const Buffer& plane) {
    if (!src.data || !plane.data) return Error::nullPointerArgument;
    if (!src.valid(4)) return Error::invalidRowBytes;
    if (!planeFits(plane, src.width, src.height, 1)) return Error::bufferSizeMismatch;
    for (int row = 0; row < src.height; ++row) {
        if (order == RgbOrder::bgra)
            lumaRow<2, 1, 0>(src.row(row), plane.row(row), src.width, kFull);
        else
            lumaRow<0, 1, 2>(src.row(row), plane.row(row), src.width, kFull);
    }
    return Error::none;
}

}  // namespace velorin::imaging
