// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One camera frame offered to the segmentation runner, with the channel it
// came from: its result is reported with that channel.

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

struct SegmentFrame {
    ChannelRef channel;
    media::PixelBufferRef buffer;
    explicit operator bool() const { return static_cast<bool>(buffer); }
};

}  // namespace velorin
