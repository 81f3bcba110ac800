// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Readiness of file descriptors, for every watcher of the process from one
// epoll thread. watch() hands back a Watch; while it lives, each time the
// descriptor is ready for `events` the callback runs on the queue the caller
// named, with the events that were seen (EPOLLHUP and EPOLLERR come without
// being asked for). A watch's callback never runs twice at once: the
// descriptor is looked at again only once the callback has returned, so a
// callback that leaves data unread is called again, and one that reads it all
// is not.
//
// Ending a watch (end(), or the Watch going): once it returns, the callback is
// not running and will not run again. Ended from inside its own callback, it
// returns at once and the running callback finishes. The descriptor stays the
// caller's, and must stay open until the watch has ended.
//
// Threads: the epoll thread queues callbacks, which run on their queues; a
// callback named on the watcher's own queue() runs on the epoll thread itself,
// with no hand-over, and must be short and never block, for no other watch of
// the process is reported meanwhile. Watches may be made and ended on any
// thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dispatch/Queue.h"

namespace velorin::ipc {

class FdWatcher {
public:
    using Callback = std::function<void(uint32_t events)>;
    struct Entry;

    class Watch {
    public:
        Watch() = default;
        ~Watch() { end(); }
        Watch(Watch&& other) noexcept = default;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        void end();
        bool active() const { return entry_ != nullptr; }

    private:
        friend class FdWatcher;
        explicit Watch(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        std::shared_ptr<Entry> entry_;
    };

    // The process's watcher; its thread starts with the first watch.
    static FdWatcher& shared();

    // An inactive Watch (logged) when epoll refuses the descriptor.
    [[nodiscard]] Watch watch(int fd, uint32_t events, dispatch::QueueRef queue, Callback callback);

    // The epoll thread as a serial queue: its tasks run there between reports.
    const dispatch::QueueRef& queue() const;

    FdWatcher(const FdWatcher&) = delete;
    FdWatcher& operator=(const FdWatcher&) = delete;

private:
    FdWatcher();
    struct Loop;
    class OwnQueue;
    std::shared_ptr<Loop> loop_;
};

}  // namespace velorin::ipc
