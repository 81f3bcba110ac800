// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A local camera for controller tests: a scripted V4L2 device (FakeV4L2Device)
// that delivers one flat colour at about 30 frames a second for as long as it
// runs. The colour can be changed while it streams; every call into the device
// is serialised, since the capture reads it on its own thread.
//
// install() makes WebcamService open this camera for every device and lists
// it as the only video device under `uniqueID`; uninstall() puts the lister
// back.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/V4L2Reader.h"
#include "sources/capture/CaptureDevices.h"
#include "sources/capture/WebcamService.h"
#include "support/CameraFrames.h"
#include "support/FakeV4L2Device.h"

namespace velorin::test {

class SteadyCamera {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    explicit SteadyCamera(YuvColour colour, std::chrono::milliseconds interval = std::chrono::milliseconds(33))
        : shared_(std::make_shared<Shared>(colour, interval)) {
        shared_->state->sizes = {{kWidth, kHeight}};
    }
    ~SteadyCamera() { uninstall(); }

    void setColour(const YuvColour& colour) {
        std::lock_guard lock(shared_->mutex);
        shared_->frame = yuyvFrame(kWidth, kHeight, colour);
        shared_->state->recording.clear();
    }
    int delivered() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->state->dequeued;
    }

    void install(const std::string& uniqueID) {
        auto device = std::make_shared<avfoundation::CaptureDevice>();
        device->uniqueID = uniqueID;
        device->localizedName = "Test Camera";
        device->location = "/dev/fake-" + uniqueID;
        CaptureDevices::setVideoLister([device] { return std::vector<avfoundation::CaptureDeviceRef>{device}; });
        WebcamService::shared().setSourceFactory([shared = shared_](const avfoundation::CaptureDevice&) {
            return std::make_unique<avfoundation::V4L2Reader>(std::make_unique<Io>(shared));
        });
        installed_ = uniqueID;
    }
    void uninstall() {
        if (installed_.empty()) return;
        WebcamService::shared().removeCapture(installed_);
        WebcamService::shared().setSourceFactory(avfoundation::openV4L2Source);
        CaptureDevices::setVideoLister(nullptr);
        installed_.clear();
    }

private:
    struct Shared {
        Shared(const YuvColour& colour, std::chrono::milliseconds interval)
            : state(std::make_shared<FakeV4L2State>()), frame(yuyvFrame(kWidth, kHeight, colour)), interval(interval) {}
        mutable std::mutex mutex;
        std::shared_ptr<FakeV4L2State> state;
        std::vector<uint8_t> frame;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point last{};
    };

    // The scripted device under one lock, refilled with the current colour
    // once an interval has passed since the last frame.
    class Io final : public avfoundation::V4L2Io {
    public:
        explicit Io(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), io_(shared_->state) {}
        int ioctl(unsigned long request, void* argument) override {
            std::lock_guard lock(shared_->mutex);
            return io_.ioctl(request, argument);
        }
        void* map(std::size_t length, int64_t offset) override {
            std::lock_guard lock(shared_->mutex);
            return io_.map(length, offset);
        }
        void unmap(void* address, std::size_t length) override {
            std::lock_guard lock(shared_->mutex);
            io_.unmap(address, length);
        }
        int waitReadable(int timeoutMs) override {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                std::chrono::steady_clock::time_point due;
                {
                    std::lock_guard lock(shared_->mutex);
                    if (!shared_->state->recording.empty()) return 1;
                    due = shared_->last + shared_->interval;
                    const auto now = std::chrono::steady_clock::now();
                    if (now >= due) {
                        shared_->state->recording.push_back({shared_->frame});
                        shared_->last = now;
                        return 1;
                    }
                }
                if (due > deadline) return 0;
                std::this_thread::sleep_until(due);
            }
        }

    private:
        std::shared_ptr<Shared> shared_;
        FakeV4L2Io io_;
    };

    std::shared_ptr<Shared> shared_;
    std::string installed_;
};

}  // namespace velorin::test
