// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The right to work on the adjust chain's stages: one holder at a time, either
// the chain's worker running a frame or a thread applying changes of the
// chain's make-up (a stage's set-up and tear-down, its delegate, the reports).
// So no stage is set up or torn down while a frame runs through it.
//
// Changes never wait for a frame. A change is queued (in the order of the
// lock that orders its callers) and then run by runQueued(): at once, on the
// calling thread, when nobody holds the stages; otherwise by the holder, in
// order, before it lets them go, so a change comes out right after the frame
// that was running and before the next one, with no frame needed to carry it.
// Only the worker waits, in enter(), while changes are being applied.
//
// The check that the GUI never waits for a frame: enter() on the main thread,
// the one way it could, is counted (mainThreadWaits(), which the tests read)
// and logged as an error the first time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velorin {

class StageGate {
public:
    using Change = std::function<void()>;

    StageGate() = default;
    StageGate(const StageGate&) = delete;
    StageGate& operator=(const StageGate&) = delete;

    // Keeps `change` for the next runQueued() (here or on the holder).
    void queue(Change change);
    // Runs every queued change on the calling thread when nobody holds the
    // stages, else leaves them to the holder. Never waits. A change that
    // queues another (a report that changes the chain again) gets it run in
    // the same go, after itself.
    void runQueued();

    // The worker's hold for one frame: waits while changes are applied.
    void enter();
    // Applies the changes queued during the hold, then lets go.
    void leave();

    // Whether the calling thread holds the stages now.
    bool heldByThisThread() const { return holder_.load() == std::this_thread::get_id(); }
    // How often enter() was called on the main thread (0 in a sound program).
    uint64_t mainThreadWaits() const { return mainThreadWaits_.load(); }

    // enter() and leave() for a scope.
    class Hold {
    public:
        explicit Hold(StageGate& gate) : gate_(gate) { gate_.enter(); }
        ~Hold() { gate_.leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        StageGate& gate_;
    };

private:
    // With mutex_ held and the stages held: runs the queue empty, each batch
    // outside the mutex; then lets the stages go.
    void drainAndRelease(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;  // held only to look at and change the fields below
    std::condition_variable free_;
    std::vector<Change> queued_;  // never waits unless busy_
    bool busy_ = false;
    std::atomic<std::thread::id> holder_{};
    std::atomic<uint64_t> mainThreadWaits_{0};
};

}  // namespace velorin
