// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The messages between a camera provider and its clients: little-endian
// fields written in order. A reader never reads past the message and caps every
// count and text length, so a bad message fails cleanly.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cmio/Properties.h"

namespace velorin::cmio::wire {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kMaxText = 1024;
constexpr uint32_t kMaxCount = 64;

enum class Type : uint32_t {
    // client to provider
    hello = 1,
    getProperties = 2,
    setProperties = 3,
    startStream = 4,
    stopStream = 5,
    sinkFrame = 6,
    // either way
    release = 7,
    forget = 8,
    // provider to client
    topology = 101,
    reply = 102,
    sourceFrame = 103,
    consumeRequest = 104,
    scheduledOutput = 105,
};

// Which object a property or stream request is for.
enum class Level : uint8_t { provider = 0, device = 1, stream = 2 };

class Writer {
public:
    explicit Writer(Type type) { u32(static_cast<uint32_t>(type)); }
    Writer& u8(uint8_t v) { return raw(&v, 1); }
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& i32(int32_t v) { return raw(&v, 4); }
    Writer& u64(uint64_t v) { return raw(&v, 8); }
    Writer& i64(int64_t v) { return raw(&v, 8); }
    Writer& f64(double v) { return raw(&v, 8); }
    Writer& text(const std::string& s);
    Writer& value(const PropertyValue& v);
    Writer& properties(const Properties& p);
    Writer& names(const PropertySet& names);
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    Writer& raw(const void* p, std::size_t n) {
        const std::size_t old = bytes_.size();
        bytes_.resize(old + n);
        if (n) std::memcpy(bytes_.data() + old, p, n);
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit Reader(const std::vector<uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}
    uint8_t u8() { return get<uint8_t>(); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return get<int32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    int64_t i64() { return get<int64_t>(); }
    double f64() { return get<double>(); }
    std::string text();
    PropertyValue value();
    Properties properties();
    PropertySet names();
    // A count field, failing the reader above `limit`.
    uint32_t count(uint32_t limit = kMaxCount);
    bool ok() const { return ok_; }
    // Everything read and nothing left over.
    bool complete() const { return ok_ && offset_ == size_; }
    void fail() { ok_ = false; }

private:
    template <typename T>
    T get() {
        T v{};
        if (!ok_ || size_ - offset_ < sizeof(T)) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return v;
    }
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace velorin::cmio::wire
