// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/recording/RecordServive.h"
#include "platform/media/Time.h"
#include "support/MediaProbe.h"

namespace velorin::test {

// What the home controller does while recording: composed frames at about
// 25 a second and microphone buffers of 10 ms stamped with the host clock
// (none `withSound` false: no microphone).
class RecordingFeed {
public:
    RecordingFeed(std::shared_ptr<RecordServive> service, int width, int height, bool withSound = true)
        : service_(std::move(service)) {
        for (int i = 0; i < 8; ++i) pictures_.push_back(test::makePicture(width, height, i));
        video_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; !done_; ++i) {
                if (!paused_) service_->push(pictures_[i % pictures_.size()]);
                next += std::chrono::milliseconds(40);
                std::this_thread::sleep_until(next);
            }
        });
        if (withSound) audio_ = std::thread([this] {
            // Stamped like a capture device: by sample count from a host-clock origin.
            const media::Time origin = media::host::now();
            auto next = std::chrono::steady_clock::now();
            for (int64_t sample = 0; !done_; sample += 441) {
                const media::Time pts = origin + media::Time::make(sample, 44100).convertScale(media::host::timescale);
                service_->recorder().sendMicrophonePixelBuffer(test::makeTone(sample, 441, pts));
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~RecordingFeed() { finish(); }
    void setPaused(bool paused) { paused_ = paused; }
    void finish() {
        done_ = true;
        if (video_.joinable()) video_.join();
        if (audio_.joinable()) audio_.join();
    }

private:
    std::shared_ptr<RecordServive> service_;
    std::vector<media::PixelBufferRef> pictures_;
    std::atomic<bool> done_{false};
    std::atomic<bool> paused_{false};
    std::thread video_, audio_;
};

}  // namespace velorin::test
