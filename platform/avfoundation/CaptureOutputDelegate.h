// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What capture sessions hand their buffers to.

#include <cstdint>

#include "platform/media/SampleBuffer.h"

namespace velorin::avfoundation {

// Identifies the output a buffer came from; a delegate compares it with the
// connection of the session it set up and ignores buffers of any other.
struct CaptureConnection {
    uint64_t id = 0;
    friend bool operator==(const CaptureConnection&, const CaptureConnection&) = default;
};

// A fresh connection id, unique in the process.
CaptureConnection makeCaptureConnection();

class CaptureOutputDelegate {
public:
    virtual ~CaptureOutputDelegate() = default;
    virtual void captureOutput(const media::SampleBufferRef& sampleBuffer, const CaptureConnection& connection) = 0;
};

}  // namespace velorin::avfoundation
