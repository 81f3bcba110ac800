// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bounded pipeline stage: producers offer items from any thread, one worker
// on the global queue (or the one given) takes them in order, hands each to
// the work step and its result to the consumer. A full stage refuses instead
// of blocking.
//
// The limit counts waiting items only (limit 4: 4 waiting + 1 in hand); the
// count and the append are two steps, so racing producers may overshoot by
// their number (not with a replacing rule, whose offer is one step). stop()
// wakes a waiting worker (it logs "Get data failed." once and ends) or lets
// a busy one finish its item; items left waiting are handled first after the
// next run(), unless the owner drops them with clear() (stale work after a
// stop). A stage never has two workers.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/QDBlockBuffer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

template <class Item, class Result = Item>
class HandleDelegate {
public:
    virtual ~HandleDelegate() = default;
    virtual Result handleEvent(const Item& item) = 0;
};

template <class Result>
class OutputDelegate {
public:
    virtual ~OutputDelegate() = default;
    // Every result, also an empty one, on the worker thread.
    virtual void outputEvent(const Result& result) = 0;
    // Some users implement it; the stage never calls it.
    virtual void ignoreOutputEvent(const Result& item) { (void)item; }
};

template <class Item, class Result = Item>
class SequenceTask : public std::enable_shared_from_this<SequenceTask<Item, Result>> {
    struct Private {};

public:
    // The queue starts running; the worker starts with run(), on `queue`
    // (the global queue of default priority unless told another).
    static std::shared_ptr<SequenceTask> initWithLimitCount(int32_t limit, dispatch::QueueRef queue = nullptr) {
        return std::make_shared<SequenceTask>(Private{}, limit, std::move(queue));
    }

    SequenceTask(Private, int32_t limit, dispatch::QueueRef queue)
        : limitCount_(limit), queue_(queue ? std::move(queue) : dispatch::Queue::global()) {}

    // False (the item is not kept) when `limitCount` items already wait.
    // With a replacing rule, an item takes the place of the first waiting one
    // the rule says it replaces (that one is dropped), and only one that
    // replaces none counts against the limit.
    bool sendData(Item item) {
        const std::size_t limit = static_cast<std::size_t>(std::max<int32_t>(limitCount_.load(), 0));
        if (const Replaces rule = replaces_.load()) {
            if (!bufferBlock_.enQueueReplacing(item, rule, limit)) return false;
            if (item) replaced_.fetch_add(1);  // it goes here, outside the queue's lock
            return true;
        }
        if (bufferBlock_.count() >= limit) return false;
        bufferBlock_.enQueue(std::move(item));
        return true;
    }

    // The rule by which an item offered makes a waiting one go: for a stage
    // that takes the newest picture of a source and skips those it had no
    // time for, so that no picture waits behind older ones. None by default
    // (a full stage refuses the newcomer). Set it before items come.
    using Replaces = bool (*)(const Item& offered, const Item& waiting);
    void setReplaces(Replaces rule) { replaces_.store(rule); }
    // The rule that every item offered replaces a waiting one: the worker
    // takes the newest at its next turn.
    static bool newestOnly(const Item&, const Item&) { return true; }
    // How many waiting items a newer one took the place of so far.
    uint64_t replaced() const { return replaced_.load(); }

    void run() {
        std::lock_guard lock(stateMutex_);
        running_ = true;
        bufferBlock_.changeRunning(true);
        if (workerActive_) return;
        workerActive_ = true;
        queue_->async([self = this->shared_from_this()] { self->work(); });
    }

    void stop() {
        std::lock_guard lock(stateMutex_);
        running_ = false;
        bufferBlock_.changeRunning(false);
    }

    // Drops the items still waiting (not the one a worker holds); returns
    // how many were dropped.
    std::size_t clear() { return bufferBlock_.clear(); }

    bool running() const {
        std::lock_guard lock(stateMutex_);
        return running_;
    }
    // Whether a worker is still active (it may be finishing after stop()).
    bool workerActive() const {
        std::lock_guard lock(stateMutex_);
        return workerActive_;
    }

    int32_t limitCount() const { return limitCount_.load(); }
    void setLimitCount(int32_t limit) { limitCount_.store(limit); }
    const QDBlockBuffer<Item>& bufferBlock() const { return bufferBlock_; }

    std::shared_ptr<HandleDelegate<Item, Result>> handleDelegate() const {
        std::lock_guard lock(delegateMutex_);
        return handleDelegate_.lock();
    }
    void setHandleDelegate(std::weak_ptr<HandleDelegate<Item, Result>> delegate) {
        std::lock_guard lock(delegateMutex_);
        handleDelegate_ = std::move(delegate);
    }
    std::shared_ptr<OutputDelegate<Result>> outputDelegate() const {
        std::lock_guard lock(delegateMutex_);
        return outputDelegate_.lock();
    }
    void setOutputDelegate(std::weak_ptr<OutputDelegate<Result>> delegate) {
        std::lock_guard lock(delegateMutex_);
        outputDelegate_ = std::move(delegate);
    }

private:
    // Holds its stage until it ends. The running flag and the worker mark are
    // tested and changed under one mutex with run(), so a run() that comes
    // while the worker is ending either keeps it going or starts a new one.
    void work() {
        for (;;) {
            {
                std::lock_guard lock(stateMutex_);
                if (!running_) {
                    workerActive_ = false;
                    return;
                }
            }
            Item item = bufferBlock_.tryDeQueue();
            if (!item) {
                log::info("Get data failed.");
                continue;
            }
            auto handler = handleDelegate();
            if (!handler) continue;
            Result result = handler->handleEvent(item);
            if (auto output = outputDelegate()) output->outputEvent(result);
        }
    }

    QDBlockBuffer<Item> bufferBlock_;
    std::atomic<int32_t> limitCount_;
    std::atomic<Replaces> replaces_{nullptr};
    std::atomic<uint64_t> replaced_{0};
    const dispatch::QueueRef queue_;
    mutable std::mutex stateMutex_;
    bool running_ = false;
    bool workerActive_ = false;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<HandleDelegate<Item, Result>> handleDelegate_;
    std::weak_ptr<OutputDelegate<Result>> outputDelegate_;
};

}  // namespace velorin
