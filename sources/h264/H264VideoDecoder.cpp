// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/H264VideoDecoder.h"

#include <algorithm>

namespace velorin {

// Walks a body from start code to start code, keeping an SPS, PPS or SEI open until a following
// unit or the end of the body shows where it stops. analyticalData() drives the walk,
// getNALHeaderLen() measures the code at each position, and getSliceInfo() stores the closed unit
// in a slot that outlives the call.
int H264VideoDecoder::getNALHeaderLen(const uint8_t* bytes, int64_t size) {
    if (size < 3) return 0;
    if (size >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) return 4;
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return 3;
    return 0;
}

void H264VideoDecoder::getSliceInfo(const uint8_t* bytes, std::vector<uint8_t>& slot, int64_t start, int64_t end) {
    if (end <= start) {
        slot.clear();
        return;
    }
    const uint8_t* first = bytes + start;
    const uint8_t* last = bytes + end;
    // Equal bytes leave the vector alone, so a pointer taken earlier from its accessor stays valid
    // when the same unit comes again.
    if (slot.size() == static_cast<std::size_t>(end - start) && std::equal(first, last, slot.begin())) return;
    slot.assign(first, last);
}

uint32_t H264VideoDecoder::analyticalData(const uint8_t* bytes, int64_t n) {
    if (!bytes || n <= 0) return nothing;
    enum class Last { none, sps, pps, sei } state = Last::none;
    int64_t d = 0;
    int64_t p = 0;
    while (p < n && p <= kLastScanPosition) {
        int64_t k = getNALHeaderLen(bytes + p, n - p);
        if (k == 0 && p == 0 && n >= 4) {
            const uint32_t prefix = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                                    (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
            // A length prefix is accepted too, at the very start only: 00 00 00 10 before a
            // 20-byte body gives 16 = 20 - 4.
            if (static_cast<int64_t>(prefix) == n - 4) k = 4;
        }
        if (k == 0) {
            ++p;
            continue;
        }
        const int64_t h = p + k;
        if (h + 1 >= n) {
            ++p;
            continue;
        }
        switch (bytes[h] & 0x1F) {
        case 7:
            state = Last::sps;
            d = h;
            p = h + 1;
            break;
        case 8:
            // The SPS runs from its header byte d up to the start code at p. In 00 00 00 01 67 42
            // 00 1F 00 00 00 01 68 and so on, d is 4 and p is 8, so four bytes are kept.
            if (state == Last::sps) getSliceInfo(bytes, sps_, d, p);
            state = Last::pps;
            d = h;
            p = h + 1;
            break;
        case 6:
            if (state == Last::pps) getSliceInfo(bytes, pps_, d, p);
            state = Last::sei;
            d = h;
            p = h + 1;
            break;
        case 5:
            if (state == Last::sei) getSliceInfo(bytes, sei_, d, p);
            if (state == Last::pps) getSliceInfo(bytes, pps_, d, p);
            return idrSlice;
        case 1:
            return bytes[h] == 0x01 ? unreferencedSlice : referencedSlice;
        default:
            ++p;
            break;
        }
    }
    switch (state) {
    case Last::sei:
        getSliceInfo(bytes, sei_, d, n);
        return lastSei;
    case Last::pps:
        getSliceInfo(bytes, pps_, d, n);
        return lastPps;
    case Last::sps:
        getSliceInfo(bytes, sps_, d, n);
        return lastSps;
    case Last::none:
        break;
    }
    return nothing;
}

}  // namespace velorin
