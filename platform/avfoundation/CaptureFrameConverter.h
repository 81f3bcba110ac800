// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns camera frames (MJPEG, YUYV, NV12) into BGRA pixel buffers of the size
// a session asks for, scaling when the camera delivers another size. Buffers
// come from a pool, so a steady stream allocates nothing per frame.

#include <memory>

#include "platform/avfoundation/VideoFrameSource.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin::avfoundation {

class CaptureFrameConverter {
public:
    CaptureFrameConverter();
    ~CaptureFrameConverter();
    CaptureFrameConverter(const CaptureFrameConverter&) = delete;
    CaptureFrameConverter& operator=(const CaptureFrameConverter&) = delete;

    // A BGRA buffer of width x height (the frame's own size when either is 0),
    // or nothing for a frame that cannot be decoded (logged).
    media::PixelBufferRef convert(const RawFrame& frame, int width, int height);

private:
    media::PixelBufferRef bufferFrom(std::shared_ptr<media::PixelBufferPool>& pool, int width, int height);
    bool decodeInto(const RawFrame& frame, const media::PixelBufferRef& target);

    void* jpeg_ = nullptr;  // tjhandle
    std::shared_ptr<media::PixelBufferPool> outputPool_;
    std::shared_ptr<media::PixelBufferPool> nativePool_;
};

}  // namespace velorin::avfoundation
