// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A hash map guarded by a read-write lock. Each operation holds the lock for
// its own duration only; keys() and values() are snapshots.

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RWLock.h"

namespace velorin {

template <class Key, class Value>
class QDConcurrentDictionary {
public:
    QDConcurrentDictionary() = default;

    std::vector<Key> keys() const {
        return rwlock_.read([&] {
            std::vector<Key> result;
            result.reserve(container_.size());
            for (const auto& entry : container_) result.push_back(entry.first);
            return result;
        });
    }
    std::vector<Value> values() const {
        return rwlock_.read([&] {
            std::vector<Value> result;
            result.reserve(container_.size());
            for (const auto& entry : container_) result.push_back(entry.second);
            return result;
        });
    }
    bool contains(const Key& key) const {
        return rwlock_.read([&] { return container_.count(key) > 0; });
    }
    std::optional<Value> get(const Key& key) const {
        return rwlock_.read([&]() -> std::optional<Value> {
            auto found = container_.find(key);
            if (found == container_.end()) return std::nullopt;
            return found->second;
        });
    }
    void set(Value value, const Key& key) {
        rwlock_.write([&] { container_.insert_or_assign(key, std::move(value)); });
    }
    std::optional<Value> removeValue(const Key& key) {
        return rwlock_.write([&]() -> std::optional<Value> {
            auto found = container_.find(key);
            if (found == container_.end()) return std::nullopt;
            Value value = std::move(found->second);
            container_.erase(found);
            return value;
        });
    }
    // `transform(const Value&) -> Value` runs under the write lock, only for a
    // present key; an absent key adds nothing.
    template <class Fn>
    void update(const Key& key, Fn&& transform) {
        rwlock_.write([&] {
            auto found = container_.find(key);
            if (found != container_.end()) found->second = transform(std::as_const(found->second));
        });
    }
    // The subscript set: a value is stored, nothing removes the key.
    void assign(const Key& key, std::optional<Value> value) {
        rwlock_.write([&] {
            if (value) {
                container_.insert_or_assign(key, std::move(*value));
            } else {
                container_.erase(key);
            }
        });
    }
    // The subscript modify: read under the read lock, `change(optional<Value>&)`
    // without a lock, store under the write lock. Not atomic; use update() for that.
    template <class Fn>
    void modify(const Key& key, Fn&& change) {
        std::optional<Value> value = get(key);
        change(value);
        assign(key, std::move(value));
    }

    QDConcurrentDictionary(const QDConcurrentDictionary&) = delete;
    QDConcurrentDictionary& operator=(const QDConcurrentDictionary&) = delete;

private:
    std::unordered_map<Key, Value> container_;
    mutable RWLock rwlock_;
};

}  // namespace velorin
