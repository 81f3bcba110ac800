// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dispatch queues: the main queue, labelled serial queues and the global
// concurrent queue, with delayed work and suspend/resume.
//
// The main queue is drained on the main thread: by the Qt event loop in the
// application (setMainQueueWakeup + drainMainQueue), by RunLoop in the camera
// extension and in tests. sync() to the main queue from the main thread runs
// the task inline.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace velorin::dispatch {

using Task = std::function<void()>;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

class Queue;
using QueueRef = std::shared_ptr<Queue>;

class Queue : public std::enable_shared_from_this<Queue> {
public:
    virtual ~Queue() = default;

    // A serial queue: one task at a time, in order, on a thread of its own.
    static QueueRef createSerial(std::string label);
    // A concurrent queue backed by the shared worker pool.
    static QueueRef createConcurrent(std::string label);
    // The main queue (one per process).
    static QueueRef main();
    // The global concurrent queue of default priority. It grows threads as
    // tasks block, so long-running workers (pipeline stages) never starve it.
    static QueueRef global();
    // The global concurrent queue of background priority, for work that may
    // fall behind and skip what it cannot do in time (the effect chain's
    // stages): its threads run at background priority (BackgroundPriority.h),
    // so the work that must keep pace (a phone's link and its decoder, the
    // composition, the window) goes first whenever the cores are short, and
    // so does what else the person runs. It grows threads as global() does.
    static QueueRef background();

    const std::string& label() const { return label_; }

    virtual void async(Task task) = 0;
    // Runs `task` on the queue and waits for it. On the main queue from the main
    // thread, and on a serial queue from its own thread, the task runs inline.
    virtual void sync(Task task) = 0;
    // Queues `task` once `delay` has passed (an absolute CLOCK_MONOTONIC deadline).
    // The queue is kept alive until then.
    virtual void asyncAfter(Clock::duration delay, Task task);
    // Suspended queues keep their tasks until resumed; calls nest.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Whether the calling thread is running a task of this queue.
    virtual bool isCurrent() const = 0;

protected:
    explicit Queue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

// The main thread is the thread that called setMainThread() (the application's
// GUI thread, the extension's run loop); before any call, the thread that
// started the process (the one that ran static initialisation).
void setMainThread();
bool isMainThread();

// Called (from any thread) when the main queue gets work; the application posts
// an event to its loop that calls drainMainQueue().
void setMainQueueWakeup(std::function<void()> wakeup);
// Runs every task queued on the main queue now; main thread only. Returns how many ran.
std::size_t drainMainQueue();

// Runs `body(i)` for i in [0, iterations) across the worker threads and waits:
// the caller and at most one helper for each further processor it may run on.
// The helpers have the caller's priority: a thread of background priority
// gets its helpers from the background queue's threads.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

// Splits rows [0, height) into `bands` bands of near-equal height (at least
// one, at most one a row) and runs `rows(first, end)` for each through
// concurrentPerform; false when any band returned false.
bool concurrentRows(int height, int bands, const std::function<bool(int first, int end)>& rows);

}  // namespace velorin::dispatch
