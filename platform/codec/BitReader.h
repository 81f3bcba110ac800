// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bounded MSB-first bit reader with Exp-Golomb codes, over a payload whose
// emulation-prevention bytes are already removed. Reading past the end sets
// failed() and yields zeros; nothing reads outside the given bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velorin::codec {

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint32_t bit() {
        if (position_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        const uint32_t b = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
        ++position_;
        return b;
    }
    uint32_t bits(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = (v << 1) | bit();
        return v;
    }
    // ue(v); codes longer than 32 bits are refused.
    uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        const uint64_t v = (uint64_t{1} << zeros) - 1 + bits(zeros);
        return static_cast<uint32_t>(v);
    }
    // se(v)
    int32_t se() {
        const uint32_t k = ue();
        const int64_t magnitude = (static_cast<int64_t>(k) + 1) / 2;
        return static_cast<int32_t>((k & 1) ? magnitude : -magnitude);
    }
    bool failed() const { return failed_; }
    // Bits read so far.
    std::size_t position() const { return position_; }

private:
    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace velorin::codec
