// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first-in-first-out queue of a pipeline stage. While `running`, a taker
// waits for an item; while not, it never waits. Items are nullable handles
// (shared_ptr and alike); an absent item is never queued.
//
// The items live in a ring that only grows, so a stage in steady use
// allocates nothing per item.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace velorin {

template <class Item>
class QDBlockBuffer {
public:
    QDBlockBuffer() : ring_(kInitialCapacity) {}

    void enQueue(Item item) {
        if (!item) return;
        {
            std::lock_guard lock(mutex_);
            if (size_ == ring_.size()) grow();
            ring_[(head_ + size_) % ring_.size()] = std::move(item);
            ++size_;
        }
        condition_.notify_one();
    }

    // Puts `item` in the place of the first waiting item that
    // `replaces(item, waiting)` says it replaces, keeping that one's turn, or
    // at the end when it replaces none and fewer than `limit` wait. Answers
    // whether it was kept; `item` then holds the item it replaced (or
    // nothing), which the caller drops outside the queue's lock.
    template <class Replaces>
    bool enQueueReplacing(Item& item, const Replaces& replaces, std::size_t limit) {
        if (!item) return false;
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < size_; ++i) {
                Item& waiting = ring_[(head_ + i) % ring_.size()];
                if (replaces(item, waiting)) {
                    std::swap(waiting, item);
                    return true;
                }
            }
            if (size_ >= limit) return false;
            if (size_ == ring_.size()) grow();
            ring_[(head_ + size_) % ring_.size()] = std::move(item);
            item = Item{};
            ++size_;
        }
        condition_.notify_one();
        return true;
    }

    // Blocks while empty and running; returns nothing when still empty.
    Item tryDeQueue() {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return size_ > 0 || !running_; });
        if (size_ == 0) return Item{};
        Item item = std::move(ring_[head_]);
        ring_[head_] = Item{};
        head_ = (head_ + 1) % ring_.size();
        --size_;
        return item;
    }

    void changeRunning(bool running) {
        {
            std::lock_guard lock(mutex_);
            running_ = running;
        }
        condition_.notify_all();
    }

    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // Drops every waiting item; returns how many there were.
    std::size_t clear() {
        std::lock_guard lock(mutex_);
        const std::size_t dropped = size_;
        for (; size_ > 0; --size_) {
            ring_[head_] = Item{};
            head_ = (head_ + 1) % ring_.size();
        }
        head_ = 0;
        return dropped;
    }

    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return size_;
    }

private:
    static constexpr std::size_t kInitialCapacity = 4;

    void grow() {
        std::vector<Item> larger(ring_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i) larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_ = std::move(larger);
        head_ = 0;
    }

    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool running_ = true;
    std::vector<Item> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace velorin
