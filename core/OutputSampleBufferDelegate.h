// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Channel.h"
#include "platform/media/SampleBuffer.h"

namespace velorin {

// Receives every buffer an observer relays, on the producer's thread and
// inside the hub's lock: return quickly, and never call the same hub from here.
class OutputSampleBufferDelegate {
public:
    virtual ~OutputSampleBufferDelegate() = default;
    virtual void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) = 0;
};

}  // namespace velorin
