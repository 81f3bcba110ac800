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
};

}  // namespace velorin
