// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One frame on its way from the segmentation runner to the matte compositor.

#include <memory>

#include "core/Channel.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

struct InputCameraData {
    ChannelRef channel;                   // the channel the camera frame came from
    media::PixelBufferRef phaBuffer;      // the alpha matte, one byte a pixel (255 = person)
    media::PixelBufferRef sourceBuffer;   // the incoming camera frame, BGRA
    media::PixelBufferRef segmentBuffer;  // the cut-out frame, filled by the compositor
    // Filled by the compositor too: the blur strength it read for the frame,
    // and the output itself when it made that with the cut-out.
    float blur = 0.0f;
    media::PixelBufferRef outputBuffer;
};

using InputCameraDataRef = std::shared_ptr<InputCameraData>;

}  // namespace velorin
