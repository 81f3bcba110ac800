// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/SimpleQueue.h"

namespace velorin::cmio {

// Holds buffers in a deque under one mutex, which also guards the enqueue handler. A capacity of
// zero gives no queue at all.
SimpleQueueRef SimpleQueue::create(std::size_t capacity) {
    return capacity == 0 ? nullptr : std::make_shared<SimpleQueue>(capacity);
}

std::size_t SimpleQueue::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

Status SimpleQueue::enqueue(media::SampleBufferRef sample) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        // With capacity 2, a third buffer is refused until dequeue() makes room.
        if (!sample || items_.size() >= capacity_) return Status::illegalOperation;
        items_.push_back(std::move(sample));
        // Copied under the lock and called after it is released, so the handler can call dequeue()
        // without deadlocking on this mutex.
        handler = onEnqueue_;
    }
    if (handler) handler();
    return Status::ok;
}

media::SampleBufferRef SimpleQueue::dequeue() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return nullptr;
    auto sample = std::move(items_.front());
    items_.pop_front();
    return sample;
}

media::SampleBufferRef SimpleQueue::head() const {
    std::lock_guard lock(mutex_);
    // The buffer stays queued; the caller shares it.
    return items_.empty() ? nullptr : items_.front();
}

void SimpleQueue::setEnqueueHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onEnqueue_ = std::move(handler);
}

}  // namespace velorin::cmio
