// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes small baseline SPS units bit by bit, for sizes no encoder is asked to make.

#include <cstdint>
#include <vector>

namespace velorin::testing {

class BitWriter {
public:
    void bit(uint32_t b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
        ++count_;
    }
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    void ue(uint32_t v) {
        const uint64_t x = uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        for (int i = 0; i < len; ++i) bit(0);
        for (int i = len; i >= 0; --i) bit((x >> i) & 1);
    }
    std::vector<uint8_t> finish() {
        bit(1);  // rbsp stop bit
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    int count_ = 0;
};

struct Crop {
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// NAL header 0x67 then a baseline SPS of `widthMbs` x `heightMbs` macroblocks.
inline std::vector<uint8_t> makeSps(uint32_t widthMbs, uint32_t heightMbs, Crop crop = {}, bool frameMbsOnly = true) {
    BitWriter w;
    w.bits(66, 8);
    w.bits(0, 8);
    w.bits(40, 8);
    w.ue(0);  // id
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(2);  // poc type
    w.ue(1);  // refs
    w.bit(0);
    w.ue(widthMbs - 1);
    w.ue(heightMbs - 1);
    w.bit(frameMbsOnly);
    if (!frameMbsOnly) w.bit(0);
    w.bit(1);
    const bool cropping = crop.left || crop.right || crop.top || crop.bottom;
    w.bit(cropping);
    if (cropping) {
        w.ue(crop.left);
        w.ue(crop.right);
        w.ue(crop.top);
        w.ue(crop.bottom);
    }
    w.bit(0);  // no VUI
    std::vector<uint8_t> nal{0x67};
    const auto body = w.finish();
    nal.insert(nal.end(), body.begin(), body.end());
    return nal;
}

}  // namespace velorin::testing
