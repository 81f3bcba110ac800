// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cuts a phone link's byte stream into messages. Every body length is checked
// against the bound of its type before anything is allocated: H.264 units at
// most 16 MiB, JSON bodies (hello, resolution notice, double-camera request)
// at most 64 KiB; bodies of other types are skipped in chunks, never stored,
// up to 16 MiB. A body over its bound is an error that ends the stream.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sources/lan/AVHeader.h"

namespace velorin {

class AVMessageReader {
public:
    static constexpr uint32_t kMaxUnitSize = 16u << 20;
    static constexpr uint32_t kMaxJsonSize = 64u << 10;
    static constexpr uint32_t kMaxSkippedSize = 16u << 20;

    // Told each header as soon as its 16 bytes are in, before its body.
    using HeaderHandler = std::function<void(const AVHeader&)>;
    // Told each stored message with its body. The body may be changed in
    // place; it is valid until the handler returns. Skipped types come with
    // an empty body.
    using MessageHandler = std::function<void(const AVHeader&, std::span<uint8_t>)>;

    AVMessageReader(HeaderHandler onHeader, MessageHandler onMessage);

    // The bound for a type's body.
    static uint32_t bodyLimit(uint32_t type);
    // Whether a type's body is kept (false: skipped unread).
    static bool storesBody(uint32_t type);

    // Feeds received bytes; false once the stream broke a bound (error() says
    // why) and for every call after that.
    bool feed(std::span<const uint8_t> bytes);
    const std::string& error() const { return error_; }

private:
    bool startBody();
    void deliver();

    HeaderHandler onHeader_;
    MessageHandler onMessage_;
    uint8_t headerBytes_[kAVHeaderSize] = {};
    std::size_t headerFill_ = 0;
    AVHeader header_;
    bool inBody_ = false;
    bool storing_ = false;
    std::size_t remaining_ = 0;
    std::vector<uint8_t> body_;  // reused; keeps its capacity
    std::string error_;
};

}  // namespace velorin
