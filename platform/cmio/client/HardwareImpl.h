// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a Hardware knows of its providers: one link a provider socket, the
// devices and streams each published, and the queues fed to and from them.
// Everything below `mutex` is guarded by it. The messages of the links, the
// folder's changes and the connection retries are taken on `queue`, the
// descriptor watcher's own thread (no hand-over between a frame's arrival and
// its reader), where listener and queue-altered callbacks run.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmio/Connection.h"
#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/Hardware.h"
#include "platform/cmio/Stream.h"
#include "platform/cmio/Wire.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ipc/FdWatcher.h"

namespace velorin::cmio::client {

constexpr std::size_t kMaxSinkFramesOut = 8;

struct StreamEntry {
    ObjectID id = 0;
    std::string name;
    std::string streamID;
    StreamDirection direction = StreamDirection::source;
    int64_t queueSize = 0;
};

struct DeviceEntry {
    ObjectID id = 0;
    std::string name, deviceID, legacyID;
    std::vector<StreamEntry> streams;
};

struct Feed {
    SimpleQueueRef queue;
    Hardware::QueueAlteredProc altered;
    void* refCon = nullptr;
    std::deque<uint32_t> tokens;  // sink requests waiting for a buffer
};

struct Link {
    std::string path;
    ObjectID providerID = 0;
    std::shared_ptr<Connection> connection;
    FrameSender sender{kMaxSinkFramesOut};
    std::unique_ptr<FrameReceiver> receiver;
    std::vector<DeviceEntry> devices;
    ipc::FdWatcher::Watch watch;  // the connection's messages
};

struct Object {
    enum Kind { providerKind, deviceKind, streamKind } kind;
    std::shared_ptr<Link> link;
    uint32_t device = 0;
    uint32_t stream = 0;
};

}  // namespace velorin::cmio::client

namespace velorin::cmio {

struct Hardware::Impl {
    using Link = client::Link;
    using LinkRef = std::shared_ptr<client::Link>;

    mutable std::mutex mutex;
    std::condition_variable replied;
    std::string folder;
    UniqueFd inotifyFd;
    dispatch::QueueRef queue = ipc::FdWatcher::shared().queue();
    ipc::FdWatcher::Watch folderWatch;
    std::map<std::string, LinkRef> links;
    std::map<ObjectID, client::Object> objects;
    std::map<ObjectID, client::Feed> feeds;
    std::map<uint32_t, std::pair<Status, Properties>> replies;
    std::map<uint32_t, Link*> waiting;
    std::map<uint64_t, Listener> listeners;
    std::function<void(ObjectID, const ScheduledOutput&)> scheduled;
    ObjectID nextObject = 2;
    uint32_t nextRequest = 1;
    uint64_t nextListener = 1;
    bool stopping = false;

    // The queue's alone once the constructor has returned.
    std::chrono::steady_clock::time_point retryUntil{};
    dispatch::TimerRef retry;

    // Connects to every provider socket not yet linked; false when one of
    // them did not take the connection (it may be bound but not listening yet).
    bool scan();
    // Scans, and while a socket refuses, again a little later for a while.
    void scanUntilTaken();
    bool connect(const std::string& path);
    void folderChanged();
    void receive(const LinkRef& link);
    void close(const LinkRef& link);
    void handle(const LinkRef& link, const std::vector<uint8_t>& bytes, UniqueFd fd);
    void notify(DeviceEvent event, const DeviceInfo& info);
    void pump(ObjectID stream);
    ObjectID streamObject(const Link& link, uint32_t device, uint32_t stream) const;
    std::optional<std::pair<Status, Properties>> request(const LinkRef& link, uint32_t id,
                                                         const wire::Writer& message);
    DeviceInfo info(const client::DeviceEntry& d) const;
    const client::DeviceEntry* deviceOf(const client::Object& o) const {
        return o.device < o.link->devices.size() ? &o.link->devices[o.device] : nullptr;
    }
    const client::StreamEntry* streamOf(const client::Object& o) const {
        const auto* d = deviceOf(o);
        return d && o.stream < d->streams.size() ? &d->streams[o.stream] : nullptr;
    }
};

}  // namespace velorin::cmio
