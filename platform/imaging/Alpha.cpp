// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Alpha.h"
#include "platform/imaging/VectorClones.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace velorin::imaging {

namespace {
// The product in single precision, truncated; whole pixels at a time so that
// the loop vectorises (the same IEEE multiply as one alpha at a time).
VELORIN_VECTOR_CLONES void scaleAlphaRow(uint8_t* row, int width, float factor) {
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        // memcpy reads the pixel whatever the row's alignment. On a little-endian machine byte 3
        // lands in the top eight bits, which the shifts below rely on.
        std::memcpy(&pixel, row + 4 * x, 4);
        // scaleAlpha lets only factors of 0..1 through, so the result fits the byte: 255 * 0.5 =
        // 127.5 gives 127.
        const auto alpha = static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(pixel >> 24) * factor));
        pixel = (pixel & 0x00FFFFFFu) | alpha << 24;
        std::memcpy(row + 4 * x, &pixel, 4);
    }
}
}  // namespace

Error scaleAlpha(const Buffer& buffer, float factor) {
    if (!buffer.data) return Error::nullPointerArgument;
    if (!buffer.valid(4)) return Error::invalidRowBytes;
    // Written as a negated range test because NaN fails both comparisons and is refused this way.
    if (!(factor >= 0.0f && factor <= 1.0f)) return Error::invalidParameter;
    const std::size_t rowLength = static_cast<std::size_t>(buffer.width) * 4;
    if (factor == 0.0f) {
        // A case of its own because scaleAlphaRow would keep the colour bytes. Only the pixels are
        // cleared, not any padding after them.
        for (int y = 0; y < buffer.height; ++y) std::memset(buffer.row(y), 0, rowLength);
        return Error::none;
    }
    if (factor == 1.0f) return Error::none;
    for (int y = 0; y < buffer.height; ++y) scaleAlphaRow(buffer.row(y), buffer.width, factor);
    return Error::none;
}

namespace {
VELORIN_VECTOR_CLONES void opaqueRow(const uint8_t* src, uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        // The pixel is read whole before it is written, which is what allows dst to be src.
        std::memcpy(&pixel, src + 4 * x, 4);
        pixel |= 0xFF000000u;
        std::memcpy(dst + 4 * x, &pixel, 4);
    }
}
}  // namespace

Error copyOpaque(const Buffer& src, const Buffer& dst) {
    if (!src.data || !dst.data) return Error::nullPointerArgument;
    if (!src.valid(4) || !dst.valid(4)) return Error::invalidRowBytes;
    if (src.width != dst.width || src.height != dst.height) return Error::bufferSizeMismatch;
    for (int y = 0; y < src.height; ++y) opaqueRow(src.row(y), dst.row(y), src.width);
    return Error::none;
}

namespace {

// Three bytes only, so the alpha of the target stays.
void setColour(uint8_t* pixel, const uint8_t* from) { std::memcpy(pixel, from, 3); }

// One row's runs of alpha 0 filled from their two ends; false when nothing
// in the row shows.
bool fillRow(uint8_t* row, int width) {
    bool shows = false;
    for (int x = 0; x < width;) {
        if (row[4 * x + 3] != 0) {
            shows = true;
            ++x;
            continue;
        }
        const int first = x;
        while (x < width && row[4 * x + 3] == 0) ++x;
        // The run is [first, x). A null neighbour means that it touches that edge of the row.
        const uint8_t* left = first > 0 ? row + 4 * (first - 1) : nullptr;
        const uint8_t* right = x < width ? row + 4 * x : nullptr;
        // Both are missing only when the run spans the whole row, which is then left for
        // fillUnderTransparent to fill from other rows.
        if (!left && !right) return false;
        // Pixels before middle copy the left neighbour, the rest the right. For first = 2 and x =
        // 5, middle is 4: pixels 2 and 3 take pixel 1, and pixel 4 takes pixel 5. Pixel 3 is
        // equally far from both, and rounding up gives it to the left.
        const int middle = !left ? first : !right ? x : first + (x - first + 1) / 2;
        for (int i = first; i < x; ++i) setColour(row + 4 * i, i < middle ? left : right);
    }
    return shows;
}

}  // namespace

Error fillUnderTransparent(const Buffer& buffer) {
    if (!buffer.data) return Error::nullPointerArgument;
    if (!buffer.valid(4)) return Error::invalidRowBytes;
    std::vector<bool> shows(static_cast<std::size_t>(buffer.height));
    bool any = false;
    // fillRow stands before the ||, since short-circuiting would otherwise skip every row after
    // the first that shows.
    for (int y = 0; y < buffer.height; ++y) any = (shows[y] = fillRow(buffer.row(y), buffer.width)) || any;
    // Past this point at least one row shows, so a run of empty rows has a source above or below
    // it.
    if (!any) return Error::none;
    // Rows where nothing shows, filled from the nearer row that has something.
    for (int y = 0; y < buffer.height;) {
        if (shows[y]) {
            ++y;
            continue;
        }
        const int first = y;
        while (y < buffer.height && !shows[y]) ++y;
        const int above = first - 1, below = y;
        // The same split as in fillRow, by rows: with rows 1 and 2 empty between 0 and 3, middle
        // is 2, so row 1 copies row 0 and row 2 copies row 3.
        const int middle = above < 0 ? first : below >= buffer.height ? y : first + (y - first + 1) / 2;
        for (int i = first; i < y; ++i) {
            // The source row shows, so the first pass has already filled its own gaps and whole
            // rows can be copied.
            const uint8_t* from = buffer.row(i < middle ? above : below);
            uint8_t* to = buffer.row(i);
            for (int x = 0; x < buffer.width; ++x) setColour(to + 4 * x, from + 4 * x);
        }
    }
    return Error::none;
}

namespace {
// (v + 127) / 255 without a division, exact for v up to 255 * 255 + 127.
inline uint32_t divide255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// A is the alpha byte's index, fixed at compile time, so the test on c in the inner loop costs
// nothing per pixel.
template <int A>
VELORIN_VECTOR_CLONES void blendRow(const uint8_t* top, const uint8_t* bottom,
                                                                 uint8_t* dest, int width) {
    for (int x = 0; x < width; ++x) {
        const uint32_t a = top[4 * x + A], rest = 255 - a;
        for (int c = 0; c < 4; ++c) {
            // Taking 255 for the alpha channel makes the shared formula yield the combined
            // coverage: a = 128 over an opaque bottom gives 255 * 128 + 127 * 255 = 65025, hence
            // 255. A colour of 200 over 100 at the same a gives 38300, hence 150.
            const uint32_t t = c == A ? 255 : top[4 * x + c];
            dest[4 * x + c] = static_cast<uint8_t>(divide255(t * a + rest * bottom[4 * x + c]));
        }
    }
}
}  // namespace

Error alphaBlend(const Buffer& top, const Buffer& bottom, const Buffer& dest, int alphaIndex) {
    if (!top.data || !bottom.data || !dest.data) return Error::nullPointerArgument;
    if (!top.valid(4) || !bottom.valid(4) || !dest.valid(4)) return Error::invalidRowBytes;
    if (top.width != bottom.width || top.height != bottom.height || top.width != dest.width ||
        top.height != dest.height)
        return Error::bufferSizeMismatch;
    // Only these two positions have a blendRow below, and any other index would fall into the
    // second.
    if (alphaIndex != 0 && alphaIndex != 3) return Error::invalidParameter;
    for (int y = 0; y < top.height; ++y) {
        if (alphaIndex == 0)
            blendRow<0>(top.row(y), bottom.row(y), dest.row(y), top.width);
        else
            blendRow<3>(top.row(y), bottom.row(y), dest.row(y), top.width);
    }
    return Error::none;
}

}  // namespace velorin::imaging
