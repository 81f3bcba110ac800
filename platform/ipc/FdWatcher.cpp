// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/FdWatcher.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dispatch/StartThread.h"
#include "platform/dispatch/SyncTask.h"
#include "platform/log/Log.h"

namespace velorin::ipc {

namespace {
// One thread waits in epoll for the watched descriptors and turns each report into a callback, run
// in place for the loop's own queue and handed over for others. watch() stores an Entry under a
// fresh id and arms it; run() looks the id up, and deliver() calls back and re-arms. end() marks
// the entry ended, waits out a running callback and takes the entry off the map. Loop::mutex
// guards the map, Entry::mutex the state of one watch, and the two are never held together.
constexpr uint64_t kOwnQueueId = 0;  // the own queue's wake-up; watches count from 1
}  // namespace

// The epoll descriptor and the watches it may report, by id. Descriptors are
// armed one-shot: a report disarms one until its callback has returned.
struct FdWatcher::Loop {
    int epollFd = -1;
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<Entry>> entries;
    // Ids are not reused, so a late report for an ended watch cannot reach a newer watch on the
    // same descriptor number.
    uint64_t nextId = 1;
    dispatch::QueueRef own;

    void run();
};

// Tasks for the epoll thread, which it runs when the eventfd wakes it.
class FdWatcher::OwnQueue final : public dispatch::Queue {
public:
    OwnQueue() : Queue("fd watch"), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    int wakeFd() const { return wakeFd_; }
    void setThread(std::thread::id id) { thread_ = id; }

    // The task is queued before the eventfd is written, so the wake-up finds it. Several writes
    // may merge into one wake-up, which is enough because drain() takes the whole queue.
    void async(dispatch::Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    void sync(dispatch::Task task) override {
        // Waiting here would block the one thread that could run the task, so it runs in place,
        // ahead of those already queued.
        if (isCurrent()) return task();
        dispatch::detail::runAndWait(*this, std::move(task));
    }
    void suspend() override {
        std::lock_guard lock(mutex_);
        ++suspended_;
    }
    void resume() override {
        {
            std::lock_guard lock(mutex_);
            if (suspended_ > 0) --suspended_;
        }
        // drain() used up the wake-ups that came during the suspension, so the tasks left waiting
        // need a new one.
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.load(); }

    // On the epoll thread: the tasks queued so far, in order.
    void drain() {
        uint64_t count;
        // Read before anything else: the eventfd is level-triggered, so a count left in place
        // while suspended would make epoll_wait return at once, over and over. Reading after the
        // swap could swallow the wake-up of a task queued in between.
        [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
        std::deque<dispatch::Task> tasks;
        {
            std::lock_guard lock(mutex_);
            if (suspended_ > 0) return;
            tasks.swap(tasks_);
        }
        // Run without the lock, so a task may call async() itself; what it queues waits for the
        // next wake-up.
        for (auto& task : tasks) task();
    }

private:
    const int wakeFd_;
    std::atomic<std::thread::id> thread_{};
    std::mutex mutex_;
    std::deque<dispatch::Task> tasks_;
    int suspended_ = 0;
};

// Shared by the map, the caller's Watch and the reports under way, so it outlives end() while a
// queued deliver() still refers to it.
struct FdWatcher::Entry {
    std::shared_ptr<Loop> loop;
    uint64_t id = 0;
    int fd = -1;
    uint32_t events = 0;
    dispatch::QueueRef queue;

    std::mutex mutex;
    std::condition_variable idle;
    Callback callback;  // called without the lock; changed only once ended and idle
    bool ended = false;
    bool running = false;
    std::thread::id runner;

    // On the queue, for one report.
    void deliver(uint32_t seen);
    void end();
    // EPOLL_CTL_ADD starts the watch and EPOLL_CTL_MOD re-arms it, since EPOLLONESHOT disables the
    // descriptor with each report.
    bool arm(int op) {
        epoll_event event{};
        event.events = events | EPOLLONESHOT;
        event.data.u64 = id;
        return epoll_ctl(loop->epollFd, op, fd, &event) == 0;
    }
};

void FdWatcher::Loop::run() {
    pthread_setname_np(pthread_self(), "fd watch");
    // The cast holds because the thread starts only when the constructor kept its OwnQueue; the
    // failure path puts another queue there and starts none.
    auto& ownQueue = static_cast<OwnQueue&>(*own);
    ownQueue.setThread(std::this_thread::get_id());
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(epollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            log::error(std::string("the descriptor watcher stopped: ") + std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            // epoll_event is packed: its fields are read by value, never bound
            // to a reference (the 64-bit id is not aligned).
            const uint64_t id = events[i].data.u64;
            if (id == kOwnQueueId) {
                ownQueue.drain();
                continue;
            }
            std::shared_ptr<Entry> entry;
            {
                std::lock_guard lock(mutex);
                const auto it = entries.find(id);
                // The watch ended after epoll_wait had filled this batch, so the report is
                // dropped.
                if (it == entries.end()) continue;
                entry = it->second;
            }
            const uint32_t seen = events[i].events;
            if (entry->queue == own)
                entry->deliver(seen);
            else
                entry->queue->async([entry, seen] { entry->deliver(seen); });
        }
    }
}

void FdWatcher::Entry::deliver(uint32_t seen) {
    {
        std::lock_guard lock(mutex);
        // The watch may have ended while this report waited in its queue.
        if (ended) return;
        running = true;
        runner = std::this_thread::get_id();
    }
    callback(seen);
    Callback released;
    {
        std::lock_guard lock(mutex);
        running = false;
        runner = {};
        // If the watch ended during the callback, its descriptor is already removed and must not
        // be armed again; the mutex keeps a re-arm from following the removal. `released` destroys
        // the callback after the lock is dropped, as its captures may run code of their own.
        if (ended) {
            released = std::move(callback);
        } else if (!arm(EPOLL_CTL_MOD)) {
            log::error(std::string("a descriptor can no longer be watched: ") + std::strerror(errno));
        }
    }
    idle.notify_all();
}

// A report that is queued but not begun is not waited for: running is false, and deliver() will
// see ended and return. Ending a watch from another task on its own serial queue therefore does
// not deadlock.
void FdWatcher::Entry::end() {
    Callback released;
    {
        std::unique_lock lock(mutex);
        if (!ended) {
            ended = true;
            epoll_ctl(loop->epollFd, EPOLL_CTL_DEL, fd, nullptr);
        }
        // From inside the callback the wait would never end; the callback
        // lets go of itself when it returns.
        if (!running || runner != std::this_thread::get_id()) {
            idle.wait(lock, [this] { return !running; });
            released = std::move(callback);
        }
    }
    std::lock_guard lock(loop->mutex);
    loop->entries.erase(id);
}

FdWatcher& FdWatcher::shared() {
    // Lives as long as the process: its thread may be reporting at exit.
    static FdWatcher* instance = new FdWatcher();
    return *instance;
}

FdWatcher::FdWatcher() : loop_(std::make_shared<Loop>()) {
    auto own = std::make_shared<OwnQueue>();
    loop_->own = own;
    loop_->epollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kOwnQueueId;
    // A failure of any of the three leaves epollFd at -1, which makes watch() return an inactive
    // Watch.
    if (loop_->epollFd < 0 || own->wakeFd() < 0 ||
        epoll_ctl(loop_->epollFd, EPOLL_CTL_ADD, own->wakeFd(), &wake) != 0) {
        log::error(std::string("no descriptor watcher: ") + std::strerror(errno));
        if (loop_->epollFd >= 0) close(loop_->epollFd);
        loop_->epollFd = -1;
        // Nothing is watched; the queue's tasks still run.
        loop_->own = dispatch::Queue::createSerial("fd watch");
        return;
    }
    dispatch::startThread([loop = loop_] { loop->run(); }).detach();
}

const dispatch::QueueRef& FdWatcher::queue() const { return loop_->own; }

FdWatcher::Watch FdWatcher::watch(int fd, uint32_t events, dispatch::QueueRef queue, Callback callback) {
    if (fd < 0 || !queue || !callback || loop_->epollFd < 0) return {};
    auto entry = std::make_shared<Entry>();
    entry->loop = loop_;
    entry->fd = fd;
    entry->events = events;
    entry->queue = std::move(queue);
    entry->callback = std::move(callback);
    {
        // The entry is in the map before epoll learns of the descriptor, because a report can
        // reach the epoll thread before arm() returns. The callback may thus run before the caller
        // holds its Watch.
        std::lock_guard lock(loop_->mutex);
        entry->id = loop_->nextId++;
        loop_->entries.emplace(entry->id, entry);
    }
    if (!entry->arm(EPOLL_CTL_ADD)) {
        log::error("descriptor " + std::to_string(fd) + " cannot be watched: " + std::strerror(errno));
        std::lock_guard lock(loop_->mutex);
        loop_->entries.erase(entry->id);
        return {};
    }
    return Watch(std::move(entry));
}

FdWatcher::Watch& FdWatcher::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        // The watch held so far ends first, with the same wait for its callback, before the other
        // is taken over.
        end();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void FdWatcher::Watch::end() {
    if (!entry_) return;
    // entry_ is emptied before the wait, so a nested end() finds nothing to do, and the local
    // reference keeps the entry alive throughout.
    const auto entry = std::move(entry_);
    entry->end();
}

}  // namespace velorin::ipc
