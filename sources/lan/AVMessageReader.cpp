// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/AVMessageReader.h"

#include <algorithm>

namespace velorin {

// Cuts a byte stream into messages, whatever the sizes of the pieces it arrives in. feed()
// alternates between filling headerBytes_ and counting down remaining_; startBody() checks a
// finished header and deliver() hands the message over. Once error_ is set, feed() refuses all
// further bytes.
AVMessageReader::AVMessageReader(HeaderHandler onHeader, MessageHandler onMessage)
    : onHeader_(std::move(onHeader)), onMessage_(std::move(onMessage)) {}

uint32_t AVMessageReader::bodyLimit(uint32_t type) {
    switch (static_cast<LinkMessageType>(type)) {
        case LinkMessageType::h264: return kMaxUnitSize;
        case LinkMessageType::hello:
        case LinkMessageType::adjust:
        case LinkMessageType::doubleCamera:
        case LinkMessageType::hdInfo: return kMaxJsonSize;
    }
    return kMaxSkippedSize;
}

// Other types still have their bodies counted off to find the next header, but their handler gets
// an empty span.
bool AVMessageReader::storesBody(uint32_t type) {
    switch (static_cast<LinkMessageType>(type)) {
        case LinkMessageType::h264:
        case LinkMessageType::hello:
        case LinkMessageType::hdInfo: return true;
        default: return false;
    }
}

bool AVMessageReader::feed(std::span<const uint8_t> bytes) {
    if (!error_.empty()) return false;
    while (!bytes.empty()) {
        if (!inBody_) {
            // A header may be split: after 10 bytes, headerFill_ makes the next call take only the
            // missing 6.
            std::size_t take = std::min(bytes.size(), kAVHeaderSize - headerFill_);
            std::copy_n(bytes.begin(), take, headerBytes_ + headerFill_);
            headerFill_ += take;
            bytes = bytes.subspan(take);
            if (headerFill_ < kAVHeaderSize) break;
            headerFill_ = 0;
            header_ = readAVHeader(std::span<const uint8_t>(headerBytes_, kAVHeaderSize));
            if (!startBody()) return false;
            continue;
        }
        std::size_t take = std::min(bytes.size(), remaining_);
        if (storing_) body_.insert(body_.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        remaining_ -= take;
        bytes = bytes.subspan(take);
        if (remaining_ == 0) deliver();
    }
    return true;
}

bool AVMessageReader::startBody() {
    // Checked before the header handler runs and before memory is reserved for the announced size.
    if (header_.bodySize > bodyLimit(header_.type)) {
        error_ = "message type " + std::to_string(header_.type) + " announces a body of " +
                 std::to_string(header_.bodySize) + " bytes, over its bound of " +
                 std::to_string(bodyLimit(header_.type));
        return false;
    }
    if (onHeader_) onHeader_(header_);
    storing_ = storesBody(header_.type);
    remaining_ = header_.bodySize;
    body_.clear();
    if (storing_) body_.reserve(remaining_);
    inBody_ = true;
    // Without this, an empty message ending a piece would wait until more bytes arrived.
    if (remaining_ == 0) deliver();
    return true;
}

void AVMessageReader::deliver() {
    inBody_ = false;
    // The span is valid only during the call, as body_ is cleared and reused afterwards.
    if (onMessage_) onMessage_(header_, std::span<uint8_t>(body_.data(), body_.size()));
    body_.clear();
}

}  // namespace velorin
