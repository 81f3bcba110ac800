// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delegate of one channel's video observer: the hub hands every observer
// every buffer, whatever its key, so the relay passes on only the buffers of
// its own channel. With one relay a channel, each frame reaches its consumer
// once, however many sources are connected.
//
// Runs on the producer's thread inside the hub's lock, like any observer's
// delegate; it compares one string and forwards.

#include <memory>
#include <string>

#include "core/OutputSampleBufferDelegate.h"

namespace velorin {

class ChannelFrameRelay final : public OutputSampleBufferDelegate {
public:
    ChannelFrameRelay(std::string channelId, std::weak_ptr<OutputSampleBufferDelegate> target)
        : channelId_(std::move(channelId)), target_(std::move(target)) {}

    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) override;

    const std::string& channelId() const { return channelId_; }

private:
    const std::string channelId_;
    const std::weak_ptr<OutputSampleBufferDelegate> target_;
};

}  // namespace velorin
