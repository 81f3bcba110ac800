// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames over a connection without copying pixels. A sender passes each
// memfd pixel buffer's descriptor once (read-only) and later names it by slot;
// it keeps every sent buffer until the receiver's release message comes back,
// so a pool slot is reused only when the other side is done with it. A
// receiver maps each slot once, read-only, after checking size and seals, and
// hands out pixel buffers over that mapping whose last reference sends the
// release.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cmio/Connection.h"
#include "platform/cmio/Wire.h"
#include "platform/media/SampleBuffer.h"

namespace velorin::cmio {

// Attachments on a received sample buffer.
namespace attachment {
inline const std::string hostTimeNanos = "cmio.hostTimeNanos";        // uint64_t
inline const std::string sequenceNumber = "cmio.sequenceNumber";      // uint64_t
inline const std::string discontinuity = "cmio.discontinuity";        // uint32_t
}  // namespace attachment

// Descriptors a sender keeps open (and a receiver keeps mapped) per connection.
constexpr std::size_t kMaxSlots = 32;

class FrameSender {
public:
    explicit FrameSender(std::size_t maxOutstanding) : maxOutstanding_(maxOutstanding) {}

    // Sends `message` (already holding the caller's leading fields) followed by
    // the frame. Fails, without sending, when the buffer is not memfd-backed or
    // too many frames wait for release; `why` says which.
    bool send(Connection& connection, wire::Writer message, const media::SampleBufferRef& sample,
              uint64_t hostTimeNanos, uint32_t discontinuity, uint64_t* sequence = nullptr,
              std::string* why = nullptr);
    // The receiver is done with frame `sequence`.
    void released(uint64_t sequence);
    std::size_t outstandingCount() const;

private:
    struct Slot {
        uint32_t id = 0;
        UniqueFd fd;  // read-only; keeps the inode alive so its number is not reused
        uint64_t lastUse = 0;
    };
    mutable std::mutex mutex_;
    std::size_t maxOutstanding_;
    std::map<std::pair<dev_t, ino_t>, Slot> slots_;
    std::map<uint64_t, media::PixelBufferRef> outstanding_;
    uint32_t nextSlot_ = 1;
    uint64_t nextSequence_ = 1;
    uint64_t useClock_ = 0;
};

struct ReceivedFrame {
    media::SampleBufferRef sample;
    uint64_t sequence = 0;
    uint64_t hostTimeNanos = 0;
    uint32_t discontinuity = 0;
};

class FrameReceiver {
public:
    using ReleaseSender = std::function<void(uint64_t sequence)>;
    explicit FrameReceiver(ReleaseSender sendRelease);
    ~FrameReceiver();

    // Reads a frame's fields from `reader` (with `fd` when the slot is new).
    // Nothing, with `why` set, for a bad message or descriptor.
    std::optional<ReceivedFrame> receive(wire::Reader& reader, UniqueFd fd, std::string* why);
    // The sender dropped `slot`.
    void forget(uint32_t slot);
    std::size_t slotCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velorin::cmio
