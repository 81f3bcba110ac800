// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Streams frames from a V4L2 camera node through memory-mapped driver buffers.
// Picks MJPEG, YUYV or NV12, whichever the camera offers first in that order.

#include <memory>
#include <vector>

#include "platform/avfoundation/V4L2Io.h"
#include "platform/avfoundation/VideoFrameSource.h"

namespace velorin::avfoundation {

class V4L2Reader final : public VideoFrameSource {
public:
    static constexpr uint32_t kBufferCount = 4;

    explicit V4L2Reader(std::unique_ptr<V4L2Io> io);
    ~V4L2Reader() override;

    bool supportsSize(int width, int height) override;
    bool start(int width, int height) override;
    ReadResult read(int timeoutMs, const std::function<void(const RawFrame&)>& sink) override;
    void stop() override;

    uint32_t pixelFormat() const { return format_.pixelFormat; }

private:
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };
    std::vector<uint32_t> offeredFormats();
    bool queueBuffer(uint32_t index);
    void releaseBuffers();

    std::unique_ptr<V4L2Io> io_;
    std::vector<Mapping> buffers_;
    RawFrame format_;  // the negotiated format, without data
    bool streaming_ = false;
};

}  // namespace velorin::avfoundation
