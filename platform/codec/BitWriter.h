// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An MSB-first bit writer with Exp-Golomb codes, the counterpart of
// BitReader: bits go into bytes of its own, the last one filled with zeros.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorin::codec {

class BitWriter {
public:
    void bit(uint32_t b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (b & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
        ++count_;
    }
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit(value >> i);
    }
    // ue(v), for values below 2^31.
    void ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> (length + 1)) != 0) ++length;
        bits(0, length);
        for (int i = length; i >= 0; --i) bit(static_cast<uint32_t>(code >> i));
    }
    // Fills the current byte with `b`.
    void align(uint32_t b) {
        while (count_ % 8 != 0) bit(b);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t count_ = 0;
};

}  // namespace velorin::codec
