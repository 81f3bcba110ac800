// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/StartThread.h"
#include "platform/dispatch/SyncTask.h"

namespace velorin::dispatch::detail {

SerialQueue::SerialQueue(std::string label, ThreadStart start)
    : Queue(std::move(label)), start_(start), state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->changed.notify_all();
}

void SerialQueue::async(Task task) {
    std::unique_lock lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    if (state_->started) {
        lock.unlock();
        state_->changed.notify_one();
        return;
    }
    // The thread is made with the lock held, so that no other submission
    // counts on it before it is there; it waits for the lock as its first
    // step. Nothing takes tasks until then: a failure takes back this one.
    try {
        start_([state = state_]() mutable { run(std::move(state)); }).detach();
    } catch (...) {
        state_->tasks.pop_back();
        throw;
    }
    state_->started = true;
}

void SerialQueue::sync(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    runAndWait(*this, std::move(task));
}

void SerialQueue::suspend() {
    std::lock_guard lock(state_->mutex);
    ++state_->suspended;
}

void SerialQueue::resume() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->suspended > 0) --state_->suspended;
    }
    state_->changed.notify_one();
}

bool SerialQueue::isCurrent() const { return CurrentQueueScope::contains(state_.get()); }

void SerialQueue::run(std::shared_ptr<State> state) {
    CurrentQueueScope scope(state.get());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return (!state->tasks.empty() && state->suspended == 0) || state->closing; });
        if (state->tasks.empty() || state->suspended > 0) return;  // closing
        Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

}  // namespace velorin::dispatch::detail
