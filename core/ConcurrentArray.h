// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An array guarded by a read-write lock. Each operation holds the lock for
// its own duration only and returns copies. Index operations other than
// elementAt() throw std::out_of_range for an invalid index, as does
// removeFirst() on an empty array.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/RWLock.h"

namespace velorin {

template <class T>
class ConcurrentArray {
public:
    ConcurrentArray() = default;
    explicit ConcurrentArray(std::vector<T> elements) : container_(std::move(elements)) {}

    std::size_t count() const {
        return rwlock_.read([&] { return container_.size(); });
    }
    std::vector<T> elements() const {
        return rwlock_.read([&] { return container_; });
    }
    // Nothing for a negative index or one not below count().
    std::optional<T> elementAt(int64_t index) const {
        return rwlock_.read([&]() -> std::optional<T> {
            if (index < 0 || static_cast<std::size_t>(index) >= container_.size()) return std::nullopt;
            return container_[static_cast<std::size_t>(index)];
        });
    }
    T operator[](std::size_t index) const {
        return rwlock_.read([&] { return container_.at(index); });
    }

    void append(T element) {
        rwlock_.write([&] { container_.push_back(std::move(element)); });
    }
    T removeFirst() {
        return rwlock_.write([&] {
            if (container_.empty()) throw std::out_of_range("removeFirst on an empty array");
            T first = std::move(container_.front());
            container_.erase(container_.begin());
            return first;
        });
    }
    void removeFirstCount(std::size_t count) {
        rwlock_.write([&] {
            if (count > container_.size()) throw std::out_of_range("removeFirstCount past the end");
            container_.erase(container_.begin(), container_.begin() + static_cast<std::ptrdiff_t>(count));
        });
    }
    T removeAt(std::size_t index) {
        return rwlock_.write([&] {
            T element = std::move(container_.at(index));
            container_.erase(container_.begin() + static_cast<std::ptrdiff_t>(index));
            return element;
        });
    }
    void removeAll(bool keepCapacity = false) {
        rwlock_.write([&] {
            if (keepCapacity) {
                container_.clear();
            } else {
                std::vector<T>().swap(container_);
            }
        });
    }
    // `transform(const T&) -> T` runs under the write lock: one atomic step.
    template <class Fn>
    void updateAt(std::size_t index, Fn&& transform) {
        rwlock_.write([&] {
            T& slot = container_.at(index);
            slot = transform(std::as_const(slot));
        });
    }
    // The subscript set.
    void assign(std::size_t index, T element) {
        rwlock_.write([&] { container_.at(index) = std::move(element); });
    }
    // The subscript modify: read under the read lock, `change(T&)` without a
    // lock, write back under the write lock. Not atomic; use updateAt() for that.
    template <class Fn>
    void modify(std::size_t index, Fn&& change) {
        T element = (*this)[index];
        change(element);
        assign(index, std::move(element));
    }

    ConcurrentArray(const ConcurrentArray&) = delete;
    ConcurrentArray& operator=(const ConcurrentArray&) = delete;

private:
    std::vector<T> container_;
    mutable RWLock rwlock_;
};

}  // namespace velorin
