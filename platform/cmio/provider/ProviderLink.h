// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A provider's end of one client's connection: what the client started, the
// sink requests it has yet to answer, and the watch on its messages (the
// provider's io queue's alone).

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/Provider.h"

namespace velorin::cmio {

// Frames a reader may hold before it misses new ones.
constexpr std::size_t kMaxFramesPerReader = 4;

struct Provider::Link {
    Client client;
    std::shared_ptr<Connection> connection;
    FrameSender sender{kMaxFramesPerReader};
    std::unique_ptr<FrameReceiver> receiver;
    ipc::FdWatcher::Watch watch;
    std::mutex mutex;
    std::set<Stream*> started;
    std::map<uint32_t, Stream::ConsumeCompletion> pending;
    bool gone = false;

    bool send(const wire::Writer& message) { return connection->send(message.bytes()); }
    bool hasStarted(Stream* stream) {
        std::lock_guard lock(mutex);
        return started.count(stream) > 0;
    }
};

}  // namespace velorin::cmio
