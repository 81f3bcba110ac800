// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer thread of one plug-in client. Its mailbox holds at most a stop
// message and one frame: a new frame replaces a frame not yet sent, and a stop
// drops the frames queued before it. The first send that fails (peer gone or
// 2 s without room) ends the writer and reports the client as dead.
//
// A client that returns surfaces keeps the last few surfaces sent to it (a
// reference each) until it releases them, so they are not written again while
// it may still read them; one that holds more than kMaxHeldSurfaces gets its
// oldest back into circulation.

#include <atomic>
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
    std::shared_ptr<const std::vector<uint8_t>> payload;  // a last byte component (a frame's pixels) when set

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

    static constexpr std::size_t kMaxHeldSurfaces = 4;

    void post(VirtualCameraMessageRef message);
    void setReturnsSurfaces(bool returns) { returnsSurfaces_.store(returns); }
    bool returnsSurfaces() const { return returnsSurfaces_.load(); }
    // The client is done with the surface `surfaceId`; false when it held none such.
    bool release(uint64_t surfaceId);
    std::size_t heldSurfaceCount() const;
    const machport::PortRef& port() const { return port_; }

private:
    void loop();
    void hold(const media::PixelBufferRef& surface);

    machport::PortRef port_;
    int timeoutMs_;
    std::function<void(uint32_t)> onDead_;
    std::atomic<bool> returnsSurfaces_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<VirtualCameraMessageRef> mailbox_;
    std::deque<std::pair<uint64_t, media::PixelBufferRef>> held_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velorin
