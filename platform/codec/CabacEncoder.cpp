// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/CabacEncoder.h"

#include <algorithm>

namespace velorin::codec {

namespace {

// rangeTabLPS of H.264: the range of the less probable symbol by state and
// by the two bits of the range below its top bit.
constexpr uint8_t kLpsRange[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    { 95, 116, 137, 158}, { 90, 110, 130, 150}, { 85, 104, 123, 142}, { 81,  99, 117, 135},
    { 77,  94, 111, 128}, { 73,  89, 105, 122}, { 69,  85, 100, 116}, { 66,  80,  95, 110},
    { 62,  76,  90, 104}, { 59,  72,  86,  99}, { 56,  69,  81,  94}, { 53,  65,  77,  89},
    { 51,  62,  73,  85}, { 48,  59,  69,  80}, { 46,  56,  66,  76}, { 43,  53,  63,  72},
    { 41,  50,  59,  69}, { 39,  48,  56,  65}, { 37,  45,  54,  62}, { 35,  43,  51,  59},
    { 33,  41,  48,  56}, { 32,  39,  46,  53}, { 30,  37,  43,  50}, { 29,  35,  41,  48},
    { 27,  33,  39,  45}, { 26,  31,  37,  43}, { 24,  30,  35,  41}, { 23,  28,  33,  39},
    { 22,  27,  32,  37}, { 21,  26,  30,  35}, { 20,  24,  29,  33}, { 19,  23,  27,  31},
    { 18,  22,  26,  30}, { 17,  21,  25,  28}, { 16,  20,  23,  27}, { 15,  19,  22,  25},
    { 14,  18,  21,  24}, { 14,  17,  20,  23}, { 13,  16,  19,  22}, { 12,  15,  18,  21},
    { 12,  14,  17,  20}, { 11,  14,  16,  19}, { 11,  13,  15,  18}, { 10,  12,  15,  17},
    { 10,  12,  14,  16}, {  9,  11,  13,  15}, {  9,  11,  12,  14}, {  8,  10,  12,  14},
    {  8,   9,  11,  13}, {  7,   9,  11,  12}, {  7,   9,  10,  12}, {  7,   8,  10,  11},
    {  6,   8,   9,  11}, {  6,   7,   9,  10}, {  6,   7,   8,   9}, {  2,   2,   2,   2},
};

// transIdxLPS: the state after the less probable symbol.
constexpr uint8_t kNextAfterLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

}  // namespace

// The clamped value runs from 1 to 126: the lower half makes 0 the more probable bin, the upper
// half 1, and the distance from the middle is the state, at most 62. With m 20, n -15 and QP 26,
// 520 >> 4 is 32, less 15 is 17: state 46, bin 0.
CabacEncoder::Context CabacEncoder::Context::make(int m, int n, int sliceQp) {
    const int pre = std::clamp(((m * std::clamp(sliceQp, 0, 51)) >> 4) + n, 1, 126);
    if (pre <= 63) return {static_cast<uint8_t>(63 - pre), 0};
    return {static_cast<uint8_t>(pre - 64), 1};
}

void CabacEncoder::decision(Context& context, uint32_t bin) {
    const uint8_t state = context.state & 63;
    // Renormalizing keeps the range within 256 to 510, so these bits pick its quarter: 510 gives
    // column 3, and in state 0 the split is 240 and 270.
    const uint32_t lps = kLpsRange[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != context.mostProbable) {
        low_ += range_;
        range_ = lps;
        if (state == 0) context.mostProbable ^= 1;
        context.state = kNextAfterLps[state];
    } else if (state < 62) {
        context.state = static_cast<uint8_t>(state + 1);
    }
    renormalize();
}

void CabacEncoder::terminate(uint32_t bin) {
    range_ -= 2;
    if (!bin) {
        renormalize();
        return;
    }
    // A terminating 1 takes the top two values of the interval, and a range of 2 needs seven
    // doublings to reach 256. Bit 9 of low_ must go through put, which also writes the outstanding
    // bits.
    low_ += range_;
    range_ = 2;
    renormalize();
    put((low_ >> 9) & 1);
    out_.bits(((low_ >> 7) & 3) | 1, 2);
}

void CabacEncoder::renormalize() {
    while (range_ < 256) {
        if (low_ < 256) {
            put(0);
        } else if (low_ >= 512) {
            low_ -= 512;
            put(1);
        } else {
            // The next bit is still open here, as a later bin may carry past 512. Low 300 with
            // range 250 becomes low 88 with range 500, and one more bit waits for the outcome.
            low_ -= 256;
            ++outstanding_;
        }
        range_ <<= 1;
        low_ <<= 1;
    }
}

void CabacEncoder::put(uint32_t b) {
    // Coding starts with low 0 and range 510, all below 512, so the first bit settled is a 0 that
    // carries nothing.
    if (first_)
        first_ = false;
    else
        out_.bit(b);
    // The waiting bits are the opposite of the one that settles them: a 1 with two outstanding
    // gives 1, 0, 0.
    for (; outstanding_ > 0; --outstanding_) out_.bit(1 - b);
}

}  // namespace velorin::codec
