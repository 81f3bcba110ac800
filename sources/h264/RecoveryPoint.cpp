// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/RecoveryPoint.h"

#include <cstddef>

namespace velorin {

namespace {

constexpr int kSei = 6;
constexpr uint32_t kRecoveryPointPayload = 6;

// The SEI payload of `nal` (after its header byte) without its emulation
// prevention bytes, read one byte at a time.
class SeiBytes {
public:
    explicit SeiBytes(std::span<const uint8_t> nal) : nal_(nal), at_(1) {}
    bool more() const { return at_ < nal_.size(); }
    bool next(uint8_t& byte) {
        if (at_ >= nal_.size()) return false;
        if (zeros_ >= 2 && nal_[at_] == 3) {
            zeros_ = 0;
            if (++at_ >= nal_.size()) return false;
        }
        byte = nal_[at_++];
        zeros_ = byte == 0 ? zeros_ + 1 : 0;
        return true;
    }
    // An ff-coded number (payload type or size); false when the bytes end.
    bool number(uint32_t& value) {
        value = 0;
        uint8_t byte = 0;
        do {
            if (!next(byte) || value > (1u << 24)) return false;
            value += byte;
        } while (byte == 0xFF);
        return true;
    }
    bool skip(uint32_t count) {
        uint8_t byte = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!next(byte)) return false;
        return true;
    }
    // The RBSP's stop bit comes next: no further message.
    bool atEnd() const { return at_ + 1 >= nal_.size() && (at_ >= nal_.size() || nal_[at_] == 0x80); }

private:
    std::span<const uint8_t> nal_;
    std::size_t at_;
    int zeros_ = 0;
};

bool seiHoldsRecoveryPoint(std::span<const uint8_t> nal) {
    SeiBytes bytes(nal);
    while (bytes.more() && !bytes.atEnd()) {
        uint32_t type = 0, size = 0;
        if (!bytes.number(type) || !bytes.number(size)) return false;
        if (type == kRecoveryPointPayload) return true;
        if (!bytes.skip(size)) return false;
    }
    return false;
}

}  // namespace

bool holdsRecoveryPoint(std::span<const uint8_t> units) {
    std::size_t at = 0;
    while (units.size() - at >= 5) {
        const std::size_t length = (std::size_t{units[at]} << 24) | (std::size_t{units[at + 1]} << 16) |
                                   (std::size_t{units[at + 2]} << 8) | units[at + 3];
        at += 4;
        if (length == 0 || length > units.size() - at) return false;
        const auto nal = units.subspan(at, length);
        if ((nal[0] & 0x1F) == kSei && seiHoldsRecoveryPoint(nal)) return true;
        at += length;
    }
    return false;
}

}  // namespace velorin
