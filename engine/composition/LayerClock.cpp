// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/LayerClock.h"

#include <chrono>
#include <mutex>

#include "platform/dispatch/FrameGrid.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

using Clock = dispatch::Clock;  // CLOCK_MONOTONIC, the host clock
constexpr auto kMaxLag = std::chrono::seconds(5);

}  // namespace

struct LayerClock::State {
    std::mutex mutex;
    // Held for each tick: a loop that starts while a superseded one is still
    // in its last tick waits for it, so the delegate never runs twice at once.
    std::mutex tickMutex;
    std::weak_ptr<ClockDelegate> delegate;
    uint64_t generation = 0;
    bool running = false;
    // The loop of the current generation.
    dispatch::TimerRef timer;
    Clock::time_point t0{};
    Clock::duration period{};
    int64_t fired = 0;  // ticks delivered since t0
    Clock::time_point dueOfTick{};  // of the tick being delivered
    // Stopped: the tick being waited for still comes (one stopped during a
    // tick ends after it, which the check after each tick sees).
    bool owed = false;

    void endLocked() {
        if (timer) timer->cancel();
        timer.reset();
    }

    // One timer deadline of generation `g`: the ticks due by now.
    void fire(uint64_t g) {
        std::unique_lock lock(mutex);
        if (g != generation || !timer) return;
        bool last = false;
        if (!running) {
            if (!owed) return endLocked();
            owed = false;
            last = true;
        }
        for (;;) {
            const auto now = Clock::now();
            if (now - (t0 + fired * period) > kMaxLag) {
                t0 = dispatch::FrameGrid{period}.atOrBefore(now);
                fired = 0;
            }
            const int64_t due = (now - t0) / period + 1;
            if (fired >= due && !last) return;
            auto target = delegate.lock();
            dueOfTick = t0 + fired * period;
            lock.unlock();
            if (target) {
                std::lock_guard tick(tickMutex);
                target->onTick();
            }
            target.reset();
            lock.lock();
            dueOfTick = {};
            ++fired;
            if (g != generation) return;  // a newer loop has taken over
            if (last || !running) return endLocked();
        }
    }
};

LayerClock::LayerClock() : state_(std::make_shared<State>()) {}

LayerClock::~LayerClock() {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    state_->owed = false;
    state_->endLocked();
}

void LayerClock::setDelegate(std::weak_ptr<ClockDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

void LayerClock::start(int fps) {
    if (fps <= 0) {
        log::error("LayerClock: frame rate must be above 0");
        return;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1'000'000 / fps));
    std::lock_guard lock(state_->mutex);
    state_->endLocked();  // an older loop ends now
    const uint64_t generation = ++state_->generation;
    state_->running = true;
    state_->owed = false;
    state_->period = period;
    state_->fired = 0;
    const auto now = Clock::now();
    state_->t0 = dispatch::FrameGrid{period}.atOrBefore(now);
    if (state_->t0 < now) state_->t0 += period;
    state_->timer = dispatch::Timer::create(
        dispatch::Queue::global(), period,
        [weak = std::weak_ptr<State>(state_), generation] {
            if (auto state = weak.lock()) state->fire(generation);
        },
        state_->t0 - now);
    state_->timer->start();
}

void LayerClock::stop() {
    std::lock_guard lock(state_->mutex);
    if (!state_->running) return;
    state_->running = false;
    state_->owed = true;
}

bool LayerClock::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int64_t LayerClock::tickDue() const {
    std::lock_guard lock(state_->mutex);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(state_->dueOfTick.time_since_epoch()).count();
}

uint64_t LayerClock::generation() const {
    std::lock_guard lock(state_->mutex);
    return state_->generation;
}

}  // namespace velorin
