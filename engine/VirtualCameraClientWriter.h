// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer thread of one plug-in client. Its mailbox holds at most a stop
// message and one frame: a new frame replaces a frame not yet sent, and a stop
// drops the frames queued before it. The first send that fails (peer gone or
// 2 s without room) ends the writer and reports the client as dead.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machport/Port.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

// A message shared by the mailboxes of all clients.
struct VirtualCameraMessage {
    uint32_t id = 0;
    bool isFrame = false;
    media::PixelBufferRef surface;              // sent first as a descriptor when set
    std::vector<std::vector<uint8_t>> blocks;   // the byte components, in order

    std::vector<machport::Component> components() const;
};
using VirtualCameraMessageRef = std::shared_ptr<const VirtualCameraMessage>;

class VirtualCameraClientWriter {
public:
    // `onDead` runs once, on the writer thread, after a failed send.
    VirtualCameraClientWriter(machport::PortRef port, int timeoutMs, std::function<void(uint32_t)> onDead);
    ~VirtualCameraClientWriter();
    VirtualCameraClientWriter(const VirtualCameraClientWriter&) = delete;
    VirtualCameraClientWriter& operator=(const VirtualCameraClientWriter&) = delete;

    void post(VirtualCameraMessageRef message);
    const machport::PortRef& port() const { return port_; }

private:
    void loop();

    machport::PortRef port_;
    int timeoutMs_;
    std::function<void(uint32_t)> onDead_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<VirtualCameraMessageRef> mailbox_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velorin
