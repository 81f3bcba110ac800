// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class IAdjust;

// Where a stage of the adjust chain delivers each processed frame, at most once a frame.
class AdjustResultDelegate {
public:
    virtual ~AdjustResultDelegate() = default;
    virtual void adjustResultWithSender(const IAdjust& sender, const ChannelRef& channel,
                                        const media::PixelBufferRef& buffer) = 0;
    // The stage's setting took effect off the frame road (a table read on a
    // worker, say): the chain may run the newest frame again to show it.
    virtual void adjustSettingChanged(const IAdjust& /*sender*/) {}
    // The newest frame of the chain's current source as it came, or none. A
    // stage may read it from any thread to get ready for the frames to come,
    // and never writes into it.
    virtual media::PixelBufferRef newestFrame() const { return nullptr; }
};

}  // namespace velorin
