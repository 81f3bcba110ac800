// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "platform/media/SampleBuffer.h"

namespace velorin {

class ScreenCaptureDelegate {
public:
    virtual ~ScreenCaptureDelegate() = default;
    // A display frame; `windowID` is kWholeDisplayWindowID.
    virtual void videoOutput(const media::SampleBufferRef& sampleBuffer, uint32_t windowID) = 0;
};

}  // namespace velorin
