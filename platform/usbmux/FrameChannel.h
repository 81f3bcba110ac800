// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A framed channel to a port on a device of the USB multiplexer. Each frame
// is a 16-byte header of four big-endian 32-bit fields (version 1, type, tag,
// payload size) and the payload. The channel reads the frames as they come,
// on the global queue, one call at a time ("the channel's thread" below), and
// tells the delegate, which first decides, from the header, whether to take
// the payload: a refused frame ends the channel. Sends may come from any
// thread; a send that cannot finish within 5 s fails and ends the channel.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ipc/FdWatcher.h"
#include "platform/usbmux/Hub.h"

namespace velorin::usbmux {

class FrameChannel;

class FrameChannelDelegate {
public:
    virtual ~FrameChannelDelegate() = default;
    virtual bool shouldAcceptFrame(FrameChannel&, uint32_t /*type*/, uint32_t /*tag*/, uint32_t /*payloadSize*/) {
        return true;
    }
    // On the channel's thread; the payload is valid until the call returns.
    virtual void didReceiveFrame(FrameChannel& channel, uint32_t type, uint32_t tag, std::span<uint8_t> payload) = 0;
    // Once, on the channel's thread: `error` is empty when the peer or
    // close() ended the channel.
    virtual void didEnd(FrameChannel& channel, const std::string& error) = 0;
};

class FrameChannel : public std::enable_shared_from_this<FrameChannel> {
public:
    static constexpr uint32_t kVersion = 1;
    static constexpr std::size_t kHeaderSize = 16;
    // No payload is ever read beyond this, whatever the delegate says.
    static constexpr uint32_t kMaxPayload = 64u << 20;
    using Completion = std::function<void(const std::string& error)>;

    static std::shared_ptr<FrameChannel> create(std::weak_ptr<FrameChannelDelegate> delegate);
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Connects through the hub (blocking) and starts reading; the error, or
    // "" on success.
    std::string connectToPort(Hub& hub, uint32_t deviceID, uint16_t port);
    // Takes a connected socket and starts reading.
    void adopt(int fd);

    // Sends one frame; the completion (optional) runs on the calling thread.
    void sendFrame(uint32_t type, uint32_t tag, std::span<const uint8_t> payload, const Completion& completion = {});
    // A new tag for each call (1, 2, ...).
    uint32_t newTag() { return ++lastTag_; }
    bool isConnected() const;
    // Ends the channel; the delegate's didEnd follows on the channel's thread.
    void close();

    std::optional<uint32_t> userInfo;  // the device number, set by the owner

    explicit FrameChannel(std::weak_ptr<FrameChannelDelegate> delegate);

private:
    // Reads what has come; the frames it completes go to the delegate.
    void readable();
    // Reads into `into` up to `size` bytes; false when nothing more can be
    // read now (`ended` tells whether the stream has ended).
    bool readSome(uint8_t* into, std::size_t size, std::size_t& got, bool& ended, std::string& error);
    void finish(std::string error);

    std::weak_ptr<FrameChannelDelegate> delegate_;
    mutable std::mutex mutex_;  // fd_, watch_ and writes
    int fd_ = -1;
    // Holds the channel while it reads, as the channel holds it.
    ipc::FdWatcher::Watch watch_;
    // The frame being read: the channel's thread's alone.
    uint8_t header_[kHeaderSize] = {};
    std::size_t headerGot_ = 0;
    std::vector<uint8_t> payload_;
    std::size_t payloadGot_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    std::atomic<uint32_t> lastTag_{0};
};

using FrameChannelRef = std::shared_ptr<FrameChannel>;

// The 16 header bytes of a frame.
std::vector<uint8_t> packFrameHeader(uint32_t type, uint32_t tag, uint32_t payloadSize);

}  // namespace velorin::usbmux
