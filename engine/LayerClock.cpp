// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/LayerClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"

namespace velorin {

// Drives a delegate from a detached thread that shares this state with the clock. start() raises
// the generation and launches a loop, which sleeps under mutex until its deadline, checks that it
// is still current, and then ticks the delegate under tickMutex with mutex released. A stop(), a
// newer start() or the destructor makes current() false for that loop and wakes it, and it
// returns.
struct LayerClock::State {
    std::mutex mutex;
    std::condition_variable wake;
    // Held for each tick: a loop that starts while a superseded one is still
    // in its last tick waits for it, so the delegate never runs twice at once.
    std::mutex tickMutex;
    uint64_t generation = 0;
    bool running = false;
    std::weak_ptr<ClockDelegate> delegate;

    bool current(uint64_t g) const { return running && generation == g; }
};

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the host clock
constexpr auto kMaxLag = std::chrono::seconds(5);

}  // namespace

LayerClock::LayerClock() : state_(std::make_shared<State>()) {}

LayerClock::~LayerClock() { stop(); }

void LayerClock::setDelegate(std::weak_ptr<ClockDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

void LayerClock::start(int fps) {
    if (fps <= 0) {
        log::error("LayerClock: frame rate must be above 0");
        return;
    }
    const auto period = std::chrono::microseconds(1'000'000 / fps);
    uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->running = true;
        generation = ++state_->generation;
    }
    state_->wake.notify_all();  // an older loop ends now
    // The lambda captures the shared state and not this, so a detached loop stays valid after the
    // clock is gone.
    std::thread([state = state_, generation, period] {
        auto t0 = Clock::now();
        int64_t n = 0;
        for (;;) {
            std::shared_ptr<ClockDelegate> delegate;
            {
                std::unique_lock lock(state->mutex);
                // Counting from t0 keeps sleep errors from adding up. At 25 fps, tick 10 is due at
                // 400 ms; if it is already 520 ms, the wait returns at once until the count has
                // caught up.
                auto deadline = t0 + n * period;
                if (Clock::now() - deadline > kMaxLag) {
                    t0 = Clock::now();
                    n = 0;
                    deadline = t0;
                }
                state->wake.wait_until(lock, deadline, [&] { return !state->current(generation); });
                if (!state->current(generation)) return;
                // The strong reference keeps the delegate alive through its tick. If it has
                // expired, the tick is skipped but still counted.
                delegate = state->delegate.lock();
            }
            if (delegate) {
                // The state mutex is free by now, so onTick may call start(), stop() or
                // setDelegate() without deadlock.
                std::lock_guard tick(state->tickMutex);
                delegate->onTick();
            }
            ++n;
        }
    }).detach();
}

// Does not wait for a tick in progress.
void LayerClock::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->running = false;
    }
    state_->wake.notify_all();
}

bool LayerClock::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

uint64_t LayerClock::generation() const {
    std::lock_guard lock(state_->mutex);
    return state_->generation;
}

}  // namespace velorin
