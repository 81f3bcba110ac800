// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stream of a device: a source that clients read or a sink that a client
// feeds.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cmio/Client.h"
#include "platform/cmio/Sources.h"
#include "platform/media/SampleBuffer.h"

namespace velorin::cmio {

class Device;

enum class StreamDirection : uint8_t { source = 0, sink = 1 };
enum class ClockType : uint8_t { hostTime = 0 };

class Stream;
using StreamRef = std::shared_ptr<Stream>;

class Stream : public std::enable_shared_from_this<Stream> {
public:
    // Arguments: the sample buffer (none on failure), its sequence number,
    // discontinuity flags, whether more are waiting, and an error text.
    using ConsumeCompletion = std::function<void(media::SampleBufferRef, uint64_t sequenceNumber,
                                                 uint32_t discontinuity, bool hasMoreSampleBuffers,
                                                 std::optional<std::string> error)>;
    using LocalReader = std::function<void(const media::SampleBufferRef&)>;

    static StreamRef create(std::string localizedName, std::string streamID, StreamDirection direction,
                            ClockType clockType, std::weak_ptr<StreamSource> source);

    const std::string& localizedName() const { return localizedName_; }
    const std::string& streamID() const { return streamID_; }
    StreamDirection direction() const { return direction_; }
    ClockType clockType() const { return clockType_; }
    std::shared_ptr<StreamSource> source() const { return source_.lock(); }
    std::shared_ptr<Device> device() const;

    // Source streams: hands the buffer, unchanged, to every client that started
    // the stream. Clients that still hold too many frames skip this one.
    void sendSampleBuffer(const media::SampleBufferRef& sample, uint32_t discontinuity, uint64_t hostTimeInNanoseconds);
    // Sink streams: asks `client` for its next buffer; `completion` runs on the
    // provider's sink-completion queue, with an error when the client goes.
    void consumeSampleBufferFromClient(const Client& client, ConsumeCompletion completion);
    void notifyScheduledOutputChanged(const ScheduledOutput& output);

    // An in-process reader of a source stream (the loopback mirror): it starts
    // the stream like a client would (authorisation included) and then gets
    // every sent buffer on the sending thread. Runs on the callback queue;
    // `done` reports whether the start was accepted.
    void startLocalReader(LocalReader reader, std::function<void(bool)> done = nullptr);
    void stopLocalReader();
    void deliverToLocalReader(const media::SampleBufferRef& sample);

    Stream(std::string localizedName, std::string streamID, StreamDirection direction, ClockType clockType,
           std::weak_ptr<StreamSource> source);

private:
    friend class Device;
    friend class Provider;
    std::string localizedName_;
    std::string streamID_;
    StreamDirection direction_;
    ClockType clockType_;
    std::weak_ptr<StreamSource> source_;
    mutable std::mutex mutex_;
    std::weak_ptr<Device> device_;
    LocalReader localReader_;
};

}  // namespace velorin::cmio
