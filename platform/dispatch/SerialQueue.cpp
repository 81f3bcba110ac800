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
    std::size_t position = 0;
    {
        std::unique_lock lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (state_->started) {
            lock.unlock();
            state_->changed.notify_one();
            return;
        }
        state_->started = true;
        position = state_->tasks.size() - 1;
    }
    startWorker(position);
}

// The thread is made outside the lock (a lowered caller waits for the thread
// starter meanwhile): later submissions only queue behind this one, and
// nothing else waits for the start. The new thread takes the lock as its
// first step; until a thread runs, no task leaves the queue, so a failure
// takes back exactly the task at `position`. Tasks that others queued
// meanwhile are not left without a thread: they get one more start.
void SerialQueue::startWorker(std::size_t position) {
    const auto start = [this] { start_([state = state_]() mutable { run(std::move(state)); }).detach(); };
    try {
        start();
    } catch (...) {
        bool othersWait = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->tasks.erase(state_->tasks.begin() + static_cast<std::ptrdiff_t>(position));
            othersWait = !state_->tasks.empty();
            state_->started = othersWait;
        }
        if (othersWait) {
            try {
                start();
            } catch (...) {
                // They wait for the next submission, which starts the thread again.
                std::lock_guard lock(state_->mutex);
                state_->started = false;
            }
        }
        throw;
    }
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
