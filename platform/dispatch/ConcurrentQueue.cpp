// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/ConcurrentQueue.h"

#include "platform/dispatch/CurrentQueue.h"
#include "platform/dispatch/SyncTask.h"
#include "platform/dispatch/WorkerPool.h"

namespace velorin::dispatch::detail {

// Runs tasks on a worker pool, each inside a scope through which isCurrent() finds this queue.
// While a suspendable queue is suspended, async() holds new tasks back, and the resume() that
// brings the count to zero submits them in the order they came.
ConcurrentQueue::ConcurrentQueue(std::string label, bool suspendable, bool background)
    : Queue(std::move(label)), suspendable_(suspendable), background_(background) {}

void ConcurrentQueue::submit(Task task) {
    // The task keeps its queue alive, as queued work does everywhere here.
    WorkerPool& pool = background_ ? WorkerPool::background() : WorkerPool::shared();
    pool.submit([self = shared_from_this(), task = std::move(task)] {
        CurrentQueueScope scope(self.get());
        task();
    });
}

void ConcurrentQueue::async(Task task) {
    if (suspendable_) {
        std::lock_guard lock(mutex_);
        if (suspended_ > 0) {
            held_.push_back(std::move(task));
            return;
        }
    }
    submit(std::move(task));
}

void ConcurrentQueue::sync(Task task) { runAndWait(*this, std::move(task)); }

void ConcurrentQueue::suspend() {
    if (!suspendable_) return;
    std::lock_guard lock(mutex_);
    ++suspended_;
}

void ConcurrentQueue::resume() {
    if (!suspendable_) return;
    std::deque<Task> released;
    {
        std::lock_guard lock(mutex_);
        // Suspensions nest: after two suspends the first resume releases nothing. A resume without
        // a suspend is ignored, so the count stays at zero or above.
        if (suspended_ > 0 && --suspended_ == 0) released.swap(held_);
    }
    // Submitted after the lock is let go, so the pool is not entered with mutex_ held.
    for (auto& task : released) submit(std::move(task));
}

bool ConcurrentQueue::isCurrent() const { return CurrentQueueScope::contains(this); }

}  // namespace velorin::dispatch::detail
