// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera "Velorin IO" as another program reads it, for the end-to-end
// tests: a reader of the camera's source stream on a connection of its own,
// noting when each frame came and whether it showed what the test looks for
// in the application's composition (else it is the extension's placeholder or
// a composition without it); the last frame is kept.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/cmio/Hardware.h"
#include "platform/media/PixelBuffer.h"
#include "support/Eventually.h"

namespace velorin::testing {

using Clock = std::chrono::steady_clock;

// Whether a frame shows the colour (B, G, R) anywhere on a grid of 8 pixels.
inline bool showsColour(const media::PixelBufferRef& buffer, const uint8_t (&bgr)[3]) {
    for (int y = 0; y < buffer->height(); y += 8) {
        const uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < buffer->width(); x += 8) {
            const uint8_t* p = row + 4 * x;
            if (std::abs(p[0] - bgr[0]) < 12 && std::abs(p[1] - bgr[1]) < 12 && std::abs(p[2] - bgr[2]) < 12)
                return true;
        }
    }
    return false;
}

class CameraReader {
public:
    // Make it after the session set the runtime folder.
    explicit CameraReader(std::function<bool(const media::PixelBufferRef&)> composed)
        : composed_(std::move(composed)) {}

    // Opens the camera's source stream and starts it; false when no camera
    // with its two streams is listed within `timeout`.
    bool open(std::chrono::milliseconds timeout) {
        auto found = hw_->waitForDevice("Velorin IO", timeout);
        if (!found || found->streams.size() != 2) return false;
        cmio::SimpleQueueRef queue;
        if (hw_->streamCopyBufferQueue(found->streams[0], [this](cmio::ObjectID, void*) { take(); }, nullptr, queue) !=
            cmio::Status::ok)
            return false;
        {
            std::lock_guard lock(mutex_);
            queue_ = queue;
        }
        return hw_->deviceStartStream(found->id, found->streams[0]) == cmio::Status::ok;
    }
    // Frames that came since `since`: all of them, or only those showing it.
    int framesSince(Clock::time_point since, bool composedOnly = false) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [at, composed] : seen_) n += at >= since && (!composedOnly || composed);
        return n;
    }
    bool waitForComposed(Clock::time_point since, int count, std::chrono::milliseconds timeout) {
        return test::eventually([&] { return framesSince(since, true) >= count; }, timeout);
    }
    bool waitForFrames(Clock::time_point since, int count, std::chrono::milliseconds timeout) {
        return test::eventually([&] { return framesSince(since) >= count; }, timeout);
    }
    // The last frame that came; none before the first.
    media::PixelBufferRef last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    void take() {
        std::lock_guard lock(mutex_);
        while (auto sample = queue_ ? queue_->dequeue() : nullptr) {
            seen_.emplace_back(Clock::now(), composed_(sample->imageBuffer()));
            last_ = sample->imageBuffer();
        }
    }

    std::function<bool(const media::PixelBufferRef&)> composed_;
    std::unique_ptr<cmio::Hardware> hw_ = cmio::Hardware::create();
    std::mutex mutex_;
    cmio::SimpleQueueRef queue_;
    std::vector<std::pair<Clock::time_point, bool>> seen_;
    media::PixelBufferRef last_;
};

}  // namespace velorin::testing
