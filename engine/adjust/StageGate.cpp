// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/StageGate.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

void StageGate::queue(Change change) {
    if (!change) return;
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(change));
}

void StageGate::runQueued() {
    std::unique_lock lock(mutex_);
    // A holder runs what is queued before it lets go (drainAndRelease): a
    // queue is never left behind while nobody holds the stages.
    if (busy_ || queued_.empty()) return;
    busy_ = true;
    holder_ = std::this_thread::get_id();
    drainAndRelease(lock);
}

void StageGate::enter() {
    if (dispatch::isMainThread() && mainThreadWaits_.fetch_add(1) == 0)
        log::error("adjust chain: the main thread waits for the chain's stages");
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !busy_; });
    busy_ = true;
    holder_ = std::this_thread::get_id();
}

void StageGate::leave() {
    std::unique_lock lock(mutex_);
    drainAndRelease(lock);
}

void StageGate::drainAndRelease(std::unique_lock<std::mutex>& lock) {
    std::vector<Change> batch;
    while (!queued_.empty()) {
        batch.swap(queued_);
        lock.unlock();
        for (auto& change : batch) {
            // A change that fails must not leave the stages held for good.
            try {
                change();
            } catch (const std::exception& error) {
                log::error(std::string("adjust chain: a change failed: ") + error.what());
            } catch (...) {
                log::error("adjust chain: a change failed");
            }
        }
        batch.clear();
        lock.lock();
    }
    busy_ = false;
    holder_ = std::thread::id{};
    free_.notify_all();
}

}  // namespace velorin
