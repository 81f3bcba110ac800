// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bounded first-in first-out queue of sample buffers between one producer
// and one consumer. Enqueue never blocks: a full queue refuses the buffer.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/cmio/Status.h"
#include "platform/media/SampleBuffer.h"

namespace velorin::cmio {

class SimpleQueue;
using SimpleQueueRef = std::shared_ptr<SimpleQueue>;

class SimpleQueue {
public:
    static SimpleQueueRef create(std::size_t capacity);
    explicit SimpleQueue(std::size_t capacity) : capacity_(capacity) {}

    std::size_t count() const;
    std::size_t capacity() const { return capacity_; }
    // Takes the reference; Status::illegalOperation when full or given nothing.
    Status enqueue(media::SampleBufferRef sample);
    // The oldest buffer, or nothing when empty.
    media::SampleBufferRef dequeue();
    media::SampleBufferRef head() const;

    // Used by the layer: runs after every successful enqueue, on the enqueuing thread.
    void setEnqueueHandler(std::function<void()> handler);

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::deque<media::SampleBufferRef> items_;
    std::function<void()> onEnqueue_;
};

}  // namespace velorin::cmio
