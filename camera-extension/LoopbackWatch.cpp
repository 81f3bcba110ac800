// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/LoopbackWatch.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin {

namespace {

// Turns inotify events on one folder into reports of which node is present. The constructor sets
// the watch, looks once, then hands the descriptor to the shared watcher; from there readEvents
// drains the queue and calls look, which reports only an answer that differs from node_.
constexpr uint32_t kNodeEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM;

bool isVideoNode(const char* name) { return std::strncmp(name, "video", 5) == 0; }

}  // namespace

LoopbackWatch::LoopbackWatch(Options options, Changed changed)
    : options_(std::move(options)), changed_(std::move(changed)) {
    inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd_ >= 0 && inotify_add_watch(inotifyFd_, options_.folder.c_str(), kNodeEvents) < 0) {
        log::error("cannot watch " + options_.folder + " for v4l2loopback nodes: " + std::strerror(errno));
        close(inotifyFd_);
        inotifyFd_ = -1;
    }
    // The node that is there already, after the watch is set, so that one
    // made meanwhile is not missed.
    look();
    // Without a watch, the look above is the last one, and node_ keeps its answer.
    if (inotifyFd_ < 0) return;
    watch_ = ipc::FdWatcher::shared().watch(inotifyFd_, EPOLLIN, dispatch::Queue::global(),
                                            [this](uint32_t) { readEvents(); });
}

LoopbackWatch::~LoopbackWatch() {
    // The watch ends before the close because its callback reads inotifyFd_ through this object.
    watch_.end();
    if (inotifyFd_ >= 0) close(inotifyFd_);
}

void LoopbackWatch::look() {
    auto node = options_.find ? options_.find(options_.folder) : std::nullopt;
    // node_ starts empty, so finding nothing at first makes no report.
    if (node == node_) return;
    node_ = std::move(node);
    if (changed_) changed_(node_);
}

void LoopbackWatch::readEvents() {
    alignas(inotify_event) char events[4096];
    bool videoNode = false;
    for (;;) {
        const ssize_t n = read(inotifyFd_, events, sizeof events);
        // The descriptor is non-blocking, so read fails once the queue is empty; a burst of events
        // thus leads to one look.
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // An overflow lost events: look again all the same.
            if ((event->mask & IN_Q_OVERFLOW) || (event->len > 0 && isVideoNode(event->name))) videoNode = true;
            // len includes the name's padding, so this lands on the next header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (videoNode) look();
}

}  // namespace velorin
