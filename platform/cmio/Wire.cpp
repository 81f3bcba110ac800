// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Wire.h"

namespace velorin::cmio::wire {

namespace {
// Encodes and decodes texts, property values and lists; each Writer method has a Reader twin that
// must take the same fields in the same order. A value starts with one of these kind bytes, so
// their numbers are part of the format. Reader failure sticks: later reads give zero or empty
// results, so a caller can read on and check ok() or complete() once.
enum class ValueKind : uint8_t { integer = 0, real = 1, text = 2, time = 3 };
}

Writer& Writer::text(const std::string& s) {
    // Reader refuses more than kMaxText bytes, so a text of 1500 bytes is sent as its first 1024.
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(s.size(), kMaxText));
    u32(n);
    return raw(s.data(), n);
}

Writer& Writer::value(const PropertyValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return u8(uint8_t(ValueKind::integer)).i64(*i);
    if (const auto* d = std::get_if<double>(&v)) return u8(uint8_t(ValueKind::real)).f64(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return u8(uint8_t(ValueKind::text)).text(*s);
    const auto& t = std::get<media::Time>(v);
    // A time takes 17 bytes: the kind, then 8, 4 and 4.
    return u8(uint8_t(ValueKind::time)).i64(t.value).i32(t.timescale).u32(t.flags);
}

Writer& Writer::properties(const Properties& p) {
    // The count goes first and must equal the entries that follow: 70 properties announce 64, and
    // the loop breaks on the 65th.
    u32(static_cast<uint32_t>(std::min<std::size_t>(p.values().size(), kMaxCount)));
    uint32_t written = 0;
    for (const auto& [name, v] : p.values()) {
        if (written++ == kMaxCount) break;
        text(name).value(v);
    }
    return *this;
}

Writer& Writer::names(const PropertySet& set) {
    u32(static_cast<uint32_t>(std::min<std::size_t>(set.size(), kMaxCount)));
    uint32_t written = 0;
    for (const auto& name : set) {
        if (written++ == kMaxCount) break;
        text(name);
    }
    return *this;
}

uint32_t Reader::count(uint32_t limit) {
    const uint32_t n = u32();
    if (n > limit) {
        ok_ = false;
        return 0;
    }
    return n;
}

std::string Reader::text() {
    const uint32_t n = count(kMaxText);
    // Compares with the bytes left, as offset_ + n might overflow. At offset 4 of 10, a length of
    // 7 fails because only 6 remain.
    if (!ok_ || size_ - offset_ < n) {
        ok_ = false;
        return {};
    }
    std::string s(reinterpret_cast<const char*>(data_ + offset_), n);
    offset_ += n;
    return s;
}

PropertyValue Reader::value() {
    switch (static_cast<ValueKind>(u8())) {
        case ValueKind::integer: return i64();
        case ValueKind::real: return f64();
        case ValueKind::text: return text();
        case ValueKind::time: {
            media::Time t;
            t.value = i64();
            t.timescale = i32();
            t.flags = u32();
            return t;
        }
    }
    // An unknown kind has no known length, so nothing after it could be read.
    ok_ = false;
    return int64_t{0};
}

Properties Reader::properties() {
    Properties p;
    const uint32_t n = count();
    for (uint32_t i = 0; i < n && ok_; ++i) {
        std::string name = text();
        PropertyValue v = value();
        // A pair cut off midway is not stored, but earlier pairs stay in the result.
        if (ok_) p.set(name, std::move(v));
    }
    return p;
}

PropertySet Reader::names() {
    PropertySet set;
    const uint32_t n = count();
    // A failed text() still inserts an empty name, so check ok() before using the set.
    for (uint32_t i = 0; i < n && ok_; ++i) set.insert(text());
    return set;
}

}  // namespace velorin::cmio::wire
