// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small plain value that one thread may write while others read it, as a
// field of a record shared between threads: reads and writes are atomic and
// take no lock. It copies and converts like the value itself.

#include <atomic>
#include <type_traits>

namespace velorin {

template <class T>
class SharedValue {
    static_assert(std::is_trivially_copyable_v<T>, "SharedValue holds plain values");

public:
    SharedValue() = default;
    SharedValue(T value) : value_(value) {}
    SharedValue(const SharedValue& other) : value_(other.load()) {}
    SharedValue& operator=(const SharedValue& other) {
        store(other.load());
        return *this;
    }
    SharedValue& operator=(T value) {
        store(value);
        return *this;
    }

    T load() const { return value_.load(std::memory_order_acquire); }
    void store(T value) { value_.store(value, std::memory_order_release); }
    operator T() const { return load(); }

private:
    std::atomic<T> value_{};
};

}  // namespace velorin
