// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ipc/FdWatcher.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"

namespace velorin::ipc {

// The epoll descriptor and the watches it may report, by id. Descriptors are
// armed one-shot: a report disarms one until its callback has returned.
struct FdWatcher::Loop {
    int epollFd = -1;
    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<Entry>> entries;
    uint64_t nextId = 1;

    void run();
};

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
    bool arm(int op) {
        epoll_event event{};
        event.events = events | EPOLLONESHOT;
        event.data.u64 = id;
        return epoll_ctl(loop->epollFd, op, fd, &event) == 0;
    }
};

void FdWatcher::Loop::run() {
    pthread_setname_np(pthread_self(), "fd watch");
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(epollFd, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            log::error(std::string("the descriptor watcher stopped: ") + std::strerror(errno));
            return;
        }
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<Entry> entry;
            {
                std::lock_guard lock(mutex);
                const auto it = entries.find(events[i].data.u64);
                if (it == entries.end()) continue;
                entry = it->second;
            }
            const uint32_t seen = events[i].events;
            entry->queue->async([entry, seen] { entry->deliver(seen); });
        }
    }
}

void FdWatcher::Entry::deliver(uint32_t seen) {
    {
        std::lock_guard lock(mutex);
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
        if (ended) {
            released = std::move(callback);
        } else if (!arm(EPOLL_CTL_MOD)) {
            log::error(std::string("a descriptor can no longer be watched: ") + std::strerror(errno));
        }
    }
    idle.notify_all();
}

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
    loop_->epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (loop_->epollFd < 0) {
        log::error(std::string("no descriptor watcher: ") + std::strerror(errno));
        return;
    }
    std::thread([loop = loop_] { loop->run(); }).detach();
}

FdWatcher::Watch FdWatcher::watch(int fd, uint32_t events, dispatch::QueueRef queue, Callback callback) {
    if (fd < 0 || !queue || !callback || loop_->epollFd < 0) return {};
    auto entry = std::make_shared<Entry>();
    entry->loop = loop_;
    entry->fd = fd;
    entry->events = events;
    entry->queue = std::move(queue);
    entry->callback = std::move(callback);
    {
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
        end();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void FdWatcher::Watch::end() {
    if (!entry_) return;
    const auto entry = std::move(entry_);
    entry->end();
}

}  // namespace velorin::ipc
