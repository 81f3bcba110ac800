// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a camera session gets its frames from: a V4L2 node (V4L2Reader) or,
// in tests, a recorded or generated source.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velorin::avfoundation {

// One captured frame as the device gave it; valid only during the call that
// hands it over. pixelFormat is a V4L2 fourcc (V4L2_PIX_FMT_MJPEG, _YUYV, _NV12).
struct RawFrame {
    uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    uint32_t bytesPerLine = 0;  // of the first plane; 0 for compressed frames
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

class VideoFrameSource {
public:
    enum class ReadResult { frame, timeout, failed };

    virtual ~VideoFrameSource() = default;
    // Whether the camera can deliver frames of at least this size.
    virtual bool supportsSize(int width, int height) = 0;
    // Starts streaming at about this size (the device may pick another).
    virtual bool start(int width, int height) = 0;
    // Waits up to `timeoutMs` for the next frame and hands it to `sink`.
    virtual ReadResult read(int timeoutMs, const std::function<void(const RawFrame&)>& sink) = 0;
    virtual void stop() = 0;
};

}  // namespace velorin::avfoundation
