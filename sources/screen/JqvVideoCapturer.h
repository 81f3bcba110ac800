// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-display capture of the first (primary) display at most every 1/15 s
// with the cursor, as used for the window picker's desktop thumbnail. Set-up,
// start and stop run on "com.quadrell.video.session.queue", frames are read
// and arrive on "com.quadrell.video.sample.buffer.queue"; or both on one
// serial queue of the owner's, so that the capture's work takes its turn
// with the owner's other work rather than running beside it. Frames may be
// asked for at a smaller size: they are then scaled on their way from the
// server, band by band, and no frame at the display's size is made.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/media/SampleBuffer.h"
#include "sources/screen/ScreenStream.h"

namespace velorin {

class JqvVideoCapturer;

class JqvVideoCapturerDelegate {
public:
    virtual ~JqvVideoCapturerDelegate() = default;
    // status: 0 started, 1 access refused, 2 set-up failed.
    virtual void videoCapturerDidStart(JqvVideoCapturer&, int /*status*/) {}
    // Always 0.
    virtual void videoCapturerDidStop(JqvVideoCapturer&, int /*status*/) {}
    virtual void videoCapturerDidReceiveSampleBuffer(JqvVideoCapturer&, const media::SampleBufferRef&) {}
    // Never sent.
    virtual void videoCapturerDidReceivePixelBuffer(JqvVideoCapturer&, const media::PixelBufferRef&) {}
};

class JqvVideoCapturer : public std::enable_shared_from_this<JqvVideoCapturer> {
public:
    struct Options {
        // A serial queue that serves as both queues.
        dispatch::QueueRef queue;
        // Told the display's size, gives the frames' (without the cursor
        // when it is another); unset: the display's.
        std::function<void(int& width, int& height)> frameSize;
    };
    // Stores the delegate and sets the session up on the session queue.
    static std::shared_ptr<JqvVideoCapturer> create(std::weak_ptr<JqvVideoCapturerDelegate> delegate,
                                                    std::string displayName = {}, Options options = {});
    void start();
    void stop();
    // Replaces the delegate; none stops every report (a report already
    // running finishes).
    void setDelegate(std::weak_ptr<JqvVideoCapturerDelegate> delegate);

    bool setupResult() const { return setupResult_; }
    const dispatch::QueueRef sessionQueue;
    const dispatch::QueueRef sampleBufferQueue;

private:
    JqvVideoCapturer(std::weak_ptr<JqvVideoCapturerDelegate> delegate, std::string displayName, Options options);
    void setupSession();
    void captureOutput(const media::SampleBufferRef& sampleBuffer);
    std::shared_ptr<JqvVideoCapturerDelegate> delegate() const;

    mutable std::mutex delegateMutex_;
    std::weak_ptr<JqvVideoCapturerDelegate> delegate_;
    std::string displayName_;
    std::function<void(int& width, int& height)> frameSize_;
    std::shared_ptr<ScreenStream> session_;  // touched on sessionQueue only
    bool setupResult_ = false;
    bool running_ = false;
};

}  // namespace velorin
