// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The road of phones' pictures to a client of the virtual camera, for the
// benchmarks: the home controller with its main queue on a thread of its
// own, test phones on 127.0.0.2 and on over loopback, the camera extension
// program behind a manager of its own with the output switched on, and a
// reader of "Velorin IO" that notes when each frame number stamped into the
// first phone's pictures first arrives, and when each first leaves the
// decoder for the video exchange.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessCpu.h"
#include "core/VideoDataExchangeCenter.h"
#include "home/HomeViewModel.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/cmio/Hardware.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/sysext/SystemExtensions.h"
#include "sources/lan/DeviceManager.h"
#include "sources/lan/UdpDiscover.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/HomeStartSteps.h"
#include "tests/support/PhoneLink.h"
#include "tests/support/PhonePictures.h"
#include "BuildPaths.h"

namespace velorin::bench {

using namespace std::chrono_literals;

// This process's CPU time so far, in seconds.
inline double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time so far, in seconds, of this process's threads named `name`.
inline double threadsCpuSeconds(const std::string& name) { return threadsCpuMilliseconds(getpid(), name) / 1000; }

using testing::encodePhonePictures;
using testing::PhonePicture;

class PhoneRoad {
public:
    using Clock = std::chrono::steady_clock;

    PhoneRoad() {
        char pattern[] = "/tmp/velorin-bench-road-XXXXXX";
        if (!mkdtemp(pattern)) return;
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        sysext::Manager::Options managerOptions;
        managerOptions.extensionFolder = VELORIN_EXTENSION_FOLDER;
        managerOptions.stateFile = base_ + "/state";
        manager_ = std::make_unique<sysext::Manager>(managerOptions);
        hardware_ = cmio::Hardware::create();
        avfoundation::CaptureDevices::setVirtualCameraLister([hw = hardware_.get()] {
            std::vector<avfoundation::VirtualCamera> cameras;
            for (const auto& d : hw->devices()) cameras.push_back({d.uid, d.name});
            return cameras;
        });
        firstUdp_ = std::make_unique<testing::PhoneUdp>(address(0), 0);
        UdpDiscover::Options discoverOptions;
        discoverOptions.bindPort = 0;
        discoverOptions.peerPort = firstUdp_->port();
        discoverOptions.wireless.port = 0;
        discover_ = UdpDiscover::create(discoverOptions);
        devices_ = DeviceManager::create(discover_);

        main_ = std::thread([this] {
            dispatch::setMainThread();
            HomeViewModel::Services services;
            services.startDefaultCamera = false;
            services.deviceManager = [this] { return devices_; };
            services.cameraExtension = CameraExtensionLink::Options{
                .manager = manager_.get(), .hardware = hardware_.get(), .extensionFolder = VELORIN_EXTENSION_FOLDER};
            model_ = HomeViewModel::create(services);
            HomeStartSteps::attachDelegates(*model_, true);
            HomeStartSteps::observeDeviceManager(*model_);
            model_->setupScenes();
            model_->observeCameraConnected();
            ready_ = true;
            dispatch::RunLoop::run();
            model_->setIsPushStreamToCameraExtension(false);
            HomeStartSteps::attachDelegates(*model_, false);
            model_.reset();
        });
        while (!ready_) std::this_thread::yield();
    }

    ~PhoneRoad() {
        if (decodedObserver_) VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(kDecodedKey);
        reader_.reset();
        if (main_.joinable()) {
            dispatch::Queue::main()->async([] { dispatch::RunLoop::stop(); });
            main_.join();
        }
        phones_.clear();
        devices_.reset();
        discover_.reset();
        if (manager_) {
            manager_->submitRequest(
                sysext::Request::deactivationRequest(CameraExtensionLink::kExtensionIdentifier, nullptr));
            for (int i = 0; i < 100 && manager_->pidOf(CameraExtensionLink::kExtensionIdentifier) != 0; ++i)
                std::this_thread::sleep_for(50ms);
        }
        hardware_.reset();
        avfoundation::CaptureDevices::setVirtualCameraLister(avfoundation::CaptureDevices::publishedVirtualCameras);
        manager_.reset();
        std::error_code ignored;
        if (!base_.empty()) std::filesystem::remove_all(base_, ignored);
    }

    // The address of phone `index`: 127.0.0.2 for the first.
    static std::string address(int index) { return "127.0.0." + std::to_string(2 + index); }

    // Switches the output on and waits for the sink, the reader and
    // `phones` phones, each listed and linked; the first one is first.
    std::string connect(int phones = 1) {
        if (base_.empty()) return "no temporary folder";
        dispatch::Queue::main()->sync([this] { model_->setIsPushStreamToCameraExtension(true); });
        const auto until = Clock::now() + 5s;
        while (!sinkReady()) {
            if (Clock::now() > until) return "the sink was not set up";
            std::this_thread::sleep_for(10ms);
        }
        reader_ = cmio::Hardware::create();
        const auto device = reader_->waitForDevice(avfoundation::kOwnVirtualCameraName, 5000ms);
        if (!device || device->streams.size() != 2) return "the camera was not published";
        if (reader_->streamCopyBufferQueue(
                device->streams[0], [this](cmio::ObjectID, void*) { take(); }, nullptr, queue_) != cmio::Status::ok ||
            reader_->deviceStartStream(device->id, device->streams[0]) != cmio::Status::ok)
            return "the source stream did not start";
        decodedObserver_ = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(kDecodedKey);
        decodedObserver_->setDelegate(decodedDelegate_);
        for (int i = 0; i < phones; ++i)
            if (auto error = connectPhone(i); !error.empty()) return error;
        return {};
    }

    // Phone `phone` sends one picture; its parameter sets go as one body
    // before it. The first phone's pictures are noted for arrival.
    bool send(int phone, int index, const PhonePicture& picture) {
        if (phone == 0) {
            std::lock_guard lock(mutex_);
            if (sent_.size() <= std::size_t(index)) sent_.resize(index + 1, {});
            if (arrived_.size() <= std::size_t(index)) arrived_.resize(index + 1, {});
            if (decoded_.size() <= std::size_t(index)) decoded_.resize(index + 1, {});
            if (repeated_.size() <= std::size_t(index)) repeated_.resize(index + 1, 0);
            sent_[index] = Clock::now();
        }
        return testing::sendPhonePicture(*phones_.at(phone), picture);
    }

    // Latencies in milliseconds of the first phone's pictures from..to that
    // arrived at the reader, or with `exchange` at the video exchange.
    std::vector<double> latencies(int from, int to, bool exchange = false) {
        std::lock_guard lock(mutex_);
        const auto& arrived = exchange ? decoded_ : arrived_;
        std::vector<double> out;
        for (int i = from; i < to && std::size_t(i) < arrived.size(); ++i)
            if (arrived[i] != Clock::time_point{})
                out.push_back(std::chrono::duration<double, std::milli>(arrived[i] - sent_[i]).count());
        return out;
    }
    // How many of the first phone's pictures from..to arrived at the camera.
    int arrived(int from, int to) { return int(latencies(from, to).size()); }
    // How many frames at the camera showed one of the first phone's pictures
    // from..to again, right after a frame of that picture, while a later one
    // was still to come (the last is shown again once the phone stops).
    int repeats(int from, int to) {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (int i = from; i + 1 < to && std::size_t(i) < repeated_.size(); ++i) count += repeated_[i];
        return count;
    }

    pid_t extensionPid() const { return manager_->pidOf(CameraExtensionLink::kExtensionIdentifier); }

    // Runs `work` with the controller on its main thread and waits for it.
    void onMain(const std::function<void(HomeViewModel&)>& work) {
        dispatch::Queue::main()->sync([&] { work(*model_); });
    }

private:
    std::string connectPhone(int index) {
        const auto until = Clock::now() + 10s;
        auto udp = index == 0 ? nullptr : std::make_unique<testing::PhoneUdp>(address(index), 0);
        (udp ? *udp : *firstUdp_).send("quadrell-camera-m:Bench", "127.0.0.1", discover_->localPort());
        while (!devices_->contains(address(index))) {
            if (Clock::now() > until) return "phone " + address(index) + " was not listed";
            std::this_thread::sleep_for(10ms);
        }
        auto link = std::make_unique<testing::PhoneTcp>(address(index), "127.0.0.1", discover_->wirelessServer()->port());
        if (!link->connected() || !link->sendJson(200, R"({"platfrom": "ios"})"))
            return "the link of phone " + address(index) + " failed";
        phones_.push_back(std::move(link));
        return {};
    }
    bool sinkReady() {
        bool ready = false;
        dispatch::Queue::main()->sync([&] {
            const auto sink = model_->cameraExtension()->sink();
            ready = sink && sink->sinkQueue;
        });
        return ready;
    }
    // Every decoded picture as the video exchange hands it on, on the decoder's thread.
    struct Decoded : OutputSampleBufferDelegate {
        explicit Decoded(PhoneRoad& road) : road(road) {}
        void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sample) override {
            const auto now = Clock::now();
            const auto& frame = sample->imageBuffer();
            const int index = testing::H264StreamMaker::stampedIndex(frame->baseAddress(), frame->bytesPerRow(),
                                                                     frame->width(), frame->height());
            std::lock_guard guard(road.mutex_);
            if (index >= 0 && std::size_t(index) < road.decoded_.size() && road.decoded_[index] == Clock::time_point{})
                road.decoded_[index] = now;
        }
        PhoneRoad& road;
    };
    static constexpr const char* kDecodedKey = "bench-decoded";
    std::shared_ptr<Decoded> decodedDelegate_ = std::make_shared<Decoded>(*this);
    std::shared_ptr<VideoDataObserver> decodedObserver_;

    void take() {
        const auto now = Clock::now();
        while (auto sample = queue_->dequeue()) {
            const auto& frame = sample->imageBuffer();
            media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
            const int index = testing::H264StreamMaker::stampedIndex(frame->baseAddress(), frame->bytesPerRow(),
                                                                     frame->width(), frame->height());
            std::lock_guard guard(mutex_);
            if (index >= 0 && index == lastShown_ && std::size_t(index) < repeated_.size()) ++repeated_[index];
            lastShown_ = index;
            if (index >= 0 && std::size_t(index) < arrived_.size() && arrived_[index] == Clock::time_point{} &&
                sent_[index] != Clock::time_point{})
                arrived_[index] = now;
        }
    }

    std::string base_;
    std::unique_ptr<sysext::Manager> manager_;
    std::unique_ptr<cmio::Hardware> hardware_;
    std::unique_ptr<testing::PhoneUdp> firstUdp_;
    std::shared_ptr<UdpDiscover> discover_;
    std::shared_ptr<DeviceManager> devices_;
    std::thread main_;
    std::atomic<bool> ready_{false};
    HomeViewModelRef model_;
    std::unique_ptr<cmio::Hardware> reader_;
    cmio::SimpleQueueRef queue_;
    std::vector<std::unique_ptr<testing::PhoneTcp>> phones_;
    std::mutex mutex_;
    std::vector<Clock::time_point> sent_, arrived_, decoded_;
    std::vector<int> repeated_;  // by picture: its frames at the camera that followed one of its own
    int lastShown_ = -1;         // the picture of the camera's last frame
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
    return values[at];
}

}  // namespace velorin::bench
