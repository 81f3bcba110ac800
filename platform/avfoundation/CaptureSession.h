// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera capture session: one camera input, one BGRA video output.
//
// While running, a reader thread of its own (named after the delegate's queue
// label; it is that serial queue) takes each frame from the camera, converts
// it to BGRA at the output size and hands it to the delegate with the host
// clock's time of capture. Late frames are not queued: the next read takes the
// newest frame the driver holds.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/CaptureOutputDelegate.h"
#include "platform/avfoundation/VideoFrameSource.h"

namespace velorin::avfoundation {

using VideoSourceFactory = std::function<std::unique_ptr<VideoFrameSource>(const CaptureDevice&)>;

// Opens V4L2 nodes; nothing for other devices or a node that cannot be opened.
std::unique_ptr<VideoFrameSource> openV4L2Source(const CaptureDevice& device);

class CaptureSession {
public:
    explicit CaptureSession(VideoSourceFactory factory = openV4L2Source);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // The camera input; false when the device cannot be opened (nothing changes then).
    bool setInput(const CaptureDevice& device);
    void removeInput();
    bool hasInput() const;

    // Whether the camera can deliver at least this size (the "preset" test).
    bool canDeliverSize(int width, int height);
    // The size of the output buffers; 0 x 0 keeps the camera's own size. Takes
    // effect with the next frame, also while running.
    void setOutputSize(int width, int height);

    void setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, std::string queueLabel);
    CaptureConnection connection() const { return connection_; }

    // Starts streaming from the input; false when there is none or it fails.
    bool startRunning();
    void stopRunning();
    bool isRunning() const { return running_.load(); }

private:
    void readLoop();

    VideoSourceFactory factory_;
    const CaptureConnection connection_;
    mutable std::mutex mutex_;
    std::unique_ptr<VideoFrameSource> source_;
    std::weak_ptr<CaptureOutputDelegate> delegate_;
    std::string queueLabel_ = "capture";
    std::atomic<uint64_t> outputSize_{0};  // width << 32 | height
    std::atomic<bool> running_{false};
    std::thread reader_;
};

}  // namespace velorin::avfoundation
