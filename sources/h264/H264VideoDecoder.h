// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Annex-B scanner for the bodies of an iPhone on Wi-Fi: classifies a body
// and keeps the SPS, PPS and SEI it finds (each from its NAL header byte on).
// It decodes nothing.

#include <cstdint>
#include <vector>

namespace velorin {

class H264VideoDecoder {
public:
    // Result codes of analyticalData().
    enum Result : uint32_t {
        nothing = 0,
        idrSlice = 1,
        referencedSlice = 2,
        unreferencedSlice = 3,  // header byte exactly 0x01
        lastSps = 4,
        lastPps = 5,            // the body carried the parameter sets
        lastSei = 6,
    };
    // Start codes are sought at positions 0 up to this one.
    static constexpr int64_t kLastScanPosition = 299;

    uint32_t analyticalData(const uint8_t* bytes, int64_t size);
    // 4 for 00 00 00 01, 3 for 00 00 01, else 0.
    static int getNALHeaderLen(const uint8_t* bytes, int64_t size);

    const uint8_t* pSPS() const { return sps_.data(); }
    int64_t mSpsSize() const { return static_cast<int64_t>(sps_.size()); }
    const uint8_t* pPPS() const { return pps_.data(); }
    int64_t mPpsSize() const { return static_cast<int64_t>(pps_.size()); }
    const uint8_t* pSEI() const { return sei_.data(); }
    int64_t mSeiSize() const { return static_cast<int64_t>(sei_.size()); }

private:
    // Keeps bytes [start, end) in `slot` unless it already holds the same bytes.
    static void getSliceInfo(const uint8_t* bytes, std::vector<uint8_t>& slot, int64_t start, int64_t end);
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
    std::vector<uint8_t> sei_;
};

}  // namespace velorin
