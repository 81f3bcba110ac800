// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The newest of a stream of pictures made on an engine thread, handed to the
// main thread without a backlog: each offer replaces the picture that waits,
// and at most one delivery sits on the main queue at a time. The delivery
// takes whatever is newest when it runs, so a main thread that was busy for a
// while sees one picture, the last, and never works through old ones.
//
// The slot holds what it is given (a reference to a pooled buffer), so
// waiting costs no copy and no allocation; a picture it replaces goes back
// to its pool at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace velorin {

template <class T>
class LatestFrame {
public:
    // Runs on the main thread with the newest value.
    using Deliver = std::function<void(T)>;

    explicit LatestFrame(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }
    ~LatestFrame() {
        // A delivery still queued finds nothing to hand on.
        std::lock_guard lock(state_->mutex);
        state_->deliver = nullptr;
    }
    LatestFrame(const LatestFrame&) = delete;
    LatestFrame& operator=(const LatestFrame&) = delete;

    // Any thread.
    void offer(T value) {
        {
            std::lock_guard lock(state_->mutex);
            std::swap(state_->value, value);  // the replaced value goes after the lock
            state_->waiting = true;
            ++state_->offers;
            if (state_->pending) return;
            state_->pending = true;
        }
        dispatch::Queue::main()->async([state = state_] { deliverNewest(*state); });
    }

    // Drops the value that waits, if any: a delivery already queued hands
    // nothing on. For a change made on the main thread that no older
    // picture may undo.
    void withdraw() {
        T dropped{};
        std::lock_guard lock(state_->mutex);
        std::swap(state_->value, dropped);
        state_->waiting = false;
    }

    // Values offered and deliveries made so far (for diagnostics and tests).
    uint64_t offers() const {
        std::lock_guard lock(state_->mutex);
        return state_->offers;
    }
    uint64_t deliveries() const {
        std::lock_guard lock(state_->mutex);
        return state_->deliveries;
    }

private:
    struct State {
        std::mutex mutex;
        T value{};
        bool waiting = false;  // a value is there to deliver
        bool pending = false;  // a delivery is queued
        uint64_t offers = 0;
        uint64_t deliveries = 0;
        Deliver deliver;
    };

    static void deliverNewest(State& state) {
        T value{};
        Deliver deliver;
        {
            std::lock_guard lock(state.mutex);
            std::swap(value, state.value);
            state.pending = false;
            if (!state.waiting || !state.deliver) return;
            state.waiting = false;
            ++state.deliveries;
            deliver = state.deliver;
        }
        deliver(std::move(value));
    }

    std::shared_ptr<State> state_;
};

}  // namespace velorin
