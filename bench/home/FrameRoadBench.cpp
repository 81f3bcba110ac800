// SPDX-License-Identifier: GPL-3.0-or-later
// The frame road from the video exchange to the composed picture through the
// home controller: the adjust worker, the scene check, the camera element and
// one composition tick. Measured per frame without the scene check, with it
// and the main thread idle, and with it while the main thread runs
// back-to-back 5 ms tasks: the difference to the first is what the check adds.
// And with the main thread blocked for 500 ms while a camera sends at 30 fps
// and the composition runs at its 25 a second: the longest gap between
// composed frames that carry a new camera frame, and the time each camera
// frame takes to the camera element meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/GenerateUUID.h"
#include "core/VideoDataExchangeCenter.h"
#include "home/FrameStep.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/media/SampleBuffer.h"
#include "tests/support/HomeStartSteps.h"

namespace {

using namespace velorin;
using Clock = std::chrono::steady_clock;

media::PixelBufferRef solid(int width, int height, uint8_t blue) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) row[4 * x] = blue, row[4 * x + 1] = 40, row[4 * x + 2] = 80, row[4 * x + 3] = 255;
    }
    return buffer;
}

media::PixelBufferRef picture(int width, int height) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = uint8_t(x), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x + y);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// A controller whose main queue runs on a thread of its own.
class Road {
public:
    Road() {
        main_ = std::thread([this] {
            dispatch::setMainThread();
            HomeViewModel::Services services;
            services.startDefaultCamera = false;
            services.cameraExtension.reset();
            model_ = HomeViewModel::create(services);
            HomeStartSteps::attachDelegates(*model_, true);
            model_->setupScenes();
            model_->frameRoad()->updateBackgroundElement(picture(1280, 720));
            ready_ = true;
            dispatch::RunLoop::run();
            HomeStartSteps::attachDelegates(*model_, false);
            model_.reset();
        });
        while (!ready_) std::this_thread::yield();
        channel_ = std::make_shared<Channel>();
        channel_->sourceType = static_cast<uint64_t>(WebcamType::local);
        channel_->deviceIdentifer = "bench-camera";
        channel_->channelIdentifer = GenerateUUID::generateUUID();
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(channel_, 2);
        for (auto& frame : frames_) frame = media::SampleBuffer::createForImageBuffer(picture(1280, 720), {});
        for (int i = 0; i < 8; ++i)
            solids_[i] = media::SampleBuffer::createForImageBuffer(solid(1280, 720, uint8_t(30 * i + 10)), {});
        // The first frames bind and select the scene (the one that binds is
        // not yet the current channel's and gives no output).
        while (!send(std::chrono::milliseconds(200))) {
        }
    }
    ~Road() {
        busy_ = false;
        dispatch::Queue::main()->async([] { dispatch::RunLoop::stop(); });
        main_.join();
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(channel_->channelIdentifer);
    }
    // One frame into the exchange until its composed picture: seconds, or
    // nothing when the frame gave no camera picture in `patience`.
    struct Times {
        double element;   // until the camera element holds the frame
        double composed;  // until the composed picture is out
    };
    std::optional<Times> send(Clock::duration patience = std::chrono::seconds(2)) {
        auto before = model_->frameRoad()->cameraElement()->buffer();
        const auto start = Clock::now();
        // Two frames in turn, so each arrival shows as a new element buffer.
        next_ ^= 1;
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().putSampleBuffer(channel_, frames_[next_]);
        while (model_->frameRoad()->cameraElement()->buffer() == before) {
            if (Clock::now() - start > patience) return std::nullopt;
            std::this_thread::yield();
        }
        const auto element = Clock::now();
        model_->layer()->onTick();
        return Times{std::chrono::duration<double>(element - start).count(),
                     std::chrono::duration<double>(Clock::now() - start).count()};
    }
    uint64_t sceneHops() const { return model_->frameRoad()->sceneHops(); }
    void sceneCheck(bool on) {
        auto service = model_->adjustService();
        if (on) service->setCheckSceneDelegate(model_->frameRoad());
        else service->setCheckSceneDelegate({});
    }
    // Back-to-back 5 ms tasks on the main queue.
    void makeMainBusy() {
        if (busy_.exchange(true)) return;
        dispatch::Queue::main()->async([this] { busyTask(); });
    }
    // Ends the chain of busy tasks and waits until the last one is over.
    void makeMainIdle() {
        busy_ = false;
        dispatch::Queue::main()->sync([] {});
    }

    struct Blocked {
        double longestGap;  // seconds between composed frames with a new camera frame
        double toElement;   // mean seconds from the exchange to the camera element
        int frames;         // camera frames sent during the block
    };
    // Blocks the main thread for `span` while a camera sends solid frames at
    // 30 fps and the layer composes on its own clock.
    Blocked whileMainBlocked(std::chrono::milliseconds span) {
        struct Seen {
            Clock::time_point at;
            uint8_t blue;
        };
        std::mutex mutex;
        std::vector<Seen> seen;
        auto output = std::make_shared<FrameStep>([&](const media::PixelBufferRef& frame) {
            const uint8_t* centre = frame->baseAddress() + frame->height() / 2 * frame->bytesPerRow() + frame->width() / 2 * 4;
            std::lock_guard lock(mutex);
            seen.push_back({Clock::now(), centre[0]});
        });
        model_->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
        model_->layer()->start();
        std::atomic<bool> blocking{false}, blocked{false};
        Clock::time_point from, to;
        dispatch::Queue::main()->async([&] {
            from = Clock::now();
            blocking = true;
            std::this_thread::sleep_for(span);
            to = Clock::now();
            blocked = true;
        });
        while (!blocking) std::this_thread::yield();
        double toElement = 0;
        int frames = 0;
        auto next = Clock::now();
        while (!blocked) {
            auto before = model_->frameRoad()->cameraElement()->buffer();
            const auto start = Clock::now();
            VideoDataExchangeCenter::shareVideoDataExchangeCenter().putSampleBuffer(channel_, solids_[frames % 8]);
            while (model_->frameRoad()->cameraElement()->buffer() == before && Clock::now() - start < span)
                std::this_thread::yield();
            toElement += std::chrono::duration<double>(Clock::now() - start).count();
            ++frames;
            next += std::chrono::microseconds(33'333);
            std::this_thread::sleep_until(next);
        }
        model_->layer()->stop();
        output.reset();
        // The longest wait, within the block, for a composed frame whose
        // camera picture is new.
        std::lock_guard lock(mutex);
        Clock::time_point last = from;
        int colour = -1;
        double gap = 0;
        for (const auto& s : seen) {
            if (s.at < from || s.at > to || s.blue == colour) continue;
            gap = std::max(gap, std::chrono::duration<double>(s.at - last).count());
            last = s.at;
            colour = s.blue;
        }
        gap = std::max(gap, std::chrono::duration<double>(to - last).count());
        return {gap, frames ? toElement / frames : 0, frames};
    }

private:
    void busyTask() {
        if (!busy_) return;
        const auto until = Clock::now() + std::chrono::milliseconds(5);
        while (Clock::now() < until) {
        }
        dispatch::Queue::main()->async([this] { busyTask(); });
    }

    std::thread main_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> busy_{false};
    HomeViewModelRef model_;
    ChannelRef channel_;
    media::SampleBufferRef frames_[2];
    media::SampleBufferRef solids_[8];
    int next_ = 0;
};

Road& road() {
    static Road instance;
    return instance;
}

void BM_FrameRoad(benchmark::State& state, bool sceneCheck, bool busy) {
    auto& r = road();
    r.sceneCheck(sceneCheck);
    if (busy) r.makeMainBusy();
    double toElement = 0;
    const uint64_t hops = r.sceneHops();
    for (auto _ : state) {
        auto times = r.send();
        if (!times) {
            state.SkipWithError("a frame gave no composed picture");
            break;
        }
        toElement += times->element;
        state.SetIterationTime(times->composed);
    }
    state.counters["to_element_us"] =
        benchmark::Counter(toElement * 1e6 / std::max<double>(1, static_cast<double>(state.iterations())));
    // Frames that waited for the main thread (none once the scene is bound).
    state.counters["main_waits"] = benchmark::Counter(static_cast<double>(r.sceneHops() - hops));
    r.sceneCheck(true);
    if (busy) r.makeMainIdle();
}

void BM_FrameRoadMainBlocked(benchmark::State& state) {
    auto& r = road();
    r.sceneCheck(true);
    double longest = 0, toElement = 0;
    int frames = 0;
    for (auto _ : state) {
        const auto result = r.whileMainBlocked(std::chrono::milliseconds(500));
        longest = std::max(longest, result.longestGap);
        toElement += result.toElement * result.frames;
        frames += result.frames;
        state.SetIterationTime(0.5);
    }
    state.counters["longest_gap_ms"] = benchmark::Counter(longest * 1e3);
    state.counters["to_element_us"] = benchmark::Counter(frames ? toElement * 1e6 / frames : 0);
    state.counters["frames"] = benchmark::Counter(frames);
}

BENCHMARK_CAPTURE(BM_FrameRoad, without_scene_check, false, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameRoad, main_idle, true, false)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameRoad, main_busy_5ms_tasks, true, true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(60);
BENCHMARK(BM_FrameRoadMainBlocked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
