// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a phone's picture to a client of the virtual camera: the
// test phone sends 1080p30 H.264 over loopback into the home controller,
// whose composition feeds the camera extension's sink with the output
// switched on; a reader of "Velorin IO" notes when each frame number (stamped
// into the pictures) first arrives. Latency counts from the phone's send of a
// frame to that arrival; the composition's 25 a second of the phone's 30
// means some frames are never shown, and a shown one may wait up to one
// composition period. CPU is given for this process (controller, phone and
// reader) and for the extension program.
//
// The same pictures go as one slice each, as four, and cut into slices of
// at most 1400 bytes as a phone on Wi-Fi sends them: side by side, a picture
// of several slices must reach the reader no later than one of one slice.
// Beside the reader's time, the time to the video exchange (the decoder's
// output, before the composition's wait) is given.
#include <benchmark/benchmark.h>

#include "ProcessCpu.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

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
#include "tests/support/TempHome.h"
#include "BuildPaths.h"

namespace {

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpFrames = 45;
constexpr int kMeasuredFrames = 300;
constexpr int kFps = 30;

double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// One picture as the phone sends it: its units (parameter sets with a key frame).
struct Picture {
    std::vector<Unit> units;
};

// `slices` a picture, or with `sliceBytes` slices of at most that many bytes.
std::vector<Picture> encodePictures(int count, int slices, int sliceBytes) {
    H264StreamMaker::Options options;
    options.width = 1920;
    options.height = 1080;
    options.fps = kFps;
    options.stampIndex = true;
    options.slices = slices;
    options.sliceMaxBytes = sliceBytes;
    H264StreamMaker maker(options);
    // A picture begins with the first unit after a slice that is no slice
    // or the first slice of a picture.
    std::vector<Picture> pictures(1);
    bool sliceSeen = false;
    for (auto& unit : maker.makeStream(count)) {
        const int type = H264StreamMaker::nalType(unit);
        const bool slice = type == 1 || type == 5;
        if (sliceSeen && (!slice || (unit[5] & 0x80))) {
            pictures.emplace_back();
            sliceSeen = false;
        }
        sliceSeen = sliceSeen || slice;
        pictures.back().units.push_back(std::move(unit));
    }
    return pictures;
}

// The controller with its main queue on a thread of its own, a phone admitted
// on 127.0.0.2 and the extension program behind a manager of its own.
class Road {
public:
    Road() {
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
        phoneUdp_ = std::make_unique<PhoneUdp>("127.0.0.2", 0);
        UdpDiscover::Options discoverOptions;
        discoverOptions.bindPort = 0;
        discoverOptions.peerPort = phoneUdp_->port();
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

    ~Road() {
        if (decodedObserver_) VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(kDecodedKey);
        reader_.reset();
        if (main_.joinable()) {
            dispatch::Queue::main()->async([] { dispatch::RunLoop::stop(); });
            main_.join();
        }
        phone_.reset();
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

    // Switches the output on and waits for the sink, the reader and the phone.
    std::string connect() {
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

        phoneUdp_->send("quadrell-camera-m:Bench", "127.0.0.1", discover_->localPort());
        while (!devices_->contains("127.0.0.2")) {
            if (Clock::now() > until + 5s) return "the phone was not listed";
            std::this_thread::sleep_for(10ms);
        }
        decodedObserver_ = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(kDecodedKey);
        decodedObserver_->setDelegate(decodedDelegate_);
        phone_ = std::make_unique<PhoneTcp>("127.0.0.2", "127.0.0.1", discover_->wirelessServer()->port());
        if (!phone_->connected() || !phone_->sendJson(200, R"({"platfrom": "ios"})")) return "the phone link failed";
        return {};
    }

    // Sends one picture; its parameter sets go as one body before it.
    bool send(int index, const Picture& picture) {
        {
            std::lock_guard lock(mutex_);
            if (sent_.size() <= std::size_t(index)) sent_.resize(index + 1, {});
            if (arrived_.size() <= std::size_t(index)) arrived_.resize(index + 1, {});
            if (decoded_.size() <= std::size_t(index)) decoded_.resize(index + 1, {});
            sent_[index] = Clock::now();
        }
        const auto& units = picture.units;
        std::size_t i = 0;
        if (units.size() >= 3 && H264StreamMaker::nalType(units[0]) == 7 && H264StreamMaker::nalType(units[1]) == 8) {
            if (!phone_->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1]))) return false;
            i = 2;
        }
        for (; i < units.size(); ++i)
            if (!phone_->sendMessage(202, units[i])) return false;
        return true;
    }

    // Latencies in milliseconds of the frames from..to that arrived at the
    // reader, or with `exchange` at the video exchange.
    std::vector<double> latencies(int from, int to, bool exchange = false) {
        std::lock_guard lock(mutex_);
        const auto& arrived = exchange ? decoded_ : arrived_;
        std::vector<double> out;
        for (int i = from; i < to && std::size_t(i) < arrived.size(); ++i)
            if (arrived[i] != Clock::time_point{})
                out.push_back(std::chrono::duration<double, std::milli>(arrived[i] - sent_[i]).count());
        return out;
    }
    pid_t extensionPid() const { return manager_->pidOf(CameraExtensionLink::kExtensionIdentifier); }

private:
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
        explicit Decoded(Road& road) : road(road) {}
        void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sample) override {
            const auto now = Clock::now();
            const auto& frame = sample->imageBuffer();
            const int index =
                H264StreamMaker::stampedIndex(frame->baseAddress(), frame->bytesPerRow(), frame->width(), frame->height());
            std::lock_guard guard(road.mutex_);
            if (index >= 0 && std::size_t(index) < road.decoded_.size() && road.decoded_[index] == Clock::time_point{})
                road.decoded_[index] = now;
        }
        Road& road;
    };
    static constexpr const char* kDecodedKey = "bench-decoded";
    std::shared_ptr<Decoded> decodedDelegate_ = std::make_shared<Decoded>(*this);
    std::shared_ptr<VideoDataObserver> decodedObserver_;

    void take() {
        const auto now = Clock::now();
        while (auto sample = queue_->dequeue()) {
            const auto& frame = sample->imageBuffer();
            media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
            const int index =
                H264StreamMaker::stampedIndex(frame->baseAddress(), frame->bytesPerRow(), frame->width(), frame->height());
            std::lock_guard guard(mutex_);
            if (index >= 0 && std::size_t(index) < arrived_.size() && arrived_[index] == Clock::time_point{} &&
                sent_[index] != Clock::time_point{})
                arrived_[index] = now;
        }
    }

    std::string base_;
    std::unique_ptr<sysext::Manager> manager_;
    std::unique_ptr<cmio::Hardware> hardware_;
    std::unique_ptr<PhoneUdp> phoneUdp_;
    std::shared_ptr<UdpDiscover> discover_;
    std::shared_ptr<DeviceManager> devices_;
    std::thread main_;
    std::atomic<bool> ready_{false};
    HomeViewModelRef model_;
    std::unique_ptr<cmio::Hardware> reader_;
    cmio::SimpleQueueRef queue_;
    std::unique_ptr<PhoneTcp> phone_;
    std::mutex mutex_;
    std::vector<Clock::time_point> sent_, arrived_, decoded_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())));
    return values[at];
}

void BM_PhoneToCameraClient(benchmark::State& state) {
    test::TempHome home;
    const int slices = static_cast<int>(state.range(0)), sliceBytes = static_cast<int>(state.range(1));
    const auto pictures = encodePictures(kWarmUpFrames + kMeasuredFrames, std::max(slices, 1), sliceBytes);
    Road road;
    if (const auto error = road.connect(); !error.empty()) return state.SkipWithError(error.c_str());
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kFps);
    auto next = Clock::now();
    int index = 0;
    // The first key-frame interval binds the phone's scene.
    for (; index < kWarmUpFrames; ++index, next += period) {
        std::this_thread::sleep_until(next);
        if (!road.send(index, pictures[index])) return state.SkipWithError("the phone could not send");
    }
    const pid_t extension = road.extensionPid();
    const double selfStart = selfCpu(), extensionStart = bench::cpuMilliseconds(extension) / 1000;
    const auto wallStart = Clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        next += period;
        if (!road.send(index, pictures[index])) return state.SkipWithError("the phone could not send");
        ++index;
    }
    std::this_thread::sleep_for(300ms);
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const auto latencies = road.latencies(kWarmUpFrames, index);
    if (latencies.empty()) return state.SkipWithError("no frame reached the reader");
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    const auto decoded = road.latencies(kWarmUpFrames, index, true);
    state.counters["decoded_median_ms"] = percentile(decoded, 0.5);
    state.counters["decoded_p99_ms"] = percentile(decoded, 0.99);
    double slicesSent = 0;
    for (int i = kWarmUpFrames; i < index; ++i)
        for (const Unit& unit : pictures[i].units)
            slicesSent += H264StreamMaker::nalType(unit) == 1 || H264StreamMaker::nalType(unit) == 5;
    state.counters["slices_per_picture"] = slicesSent / double(index - kWarmUpFrames);
    state.counters["shown_frames"] = double(latencies.size());
    state.counters["sent_frames"] = double(index - kWarmUpFrames);
    state.counters["app_cpu_pct"] = 100 * (selfCpu() - selfStart) / wall;
    state.counters["extension_cpu_pct"] = 100 * (bench::cpuMilliseconds(extension) / 1000 - extensionStart) / wall;
}

BENCHMARK(BM_PhoneToCameraClient)
    ->ArgNames({"slices", "slice_bytes"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({0, 1400})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
