// SPDX-License-Identifier: GPL-3.0-or-later
// The tool panels' choices on the real road, from the call a panel's click or
// slider step makes to what the user sees:
// - a camera setting (brightness, contrast, saturation) on a local camera at
//   30 fps, until the first composed frame that shows it (goal: within two
//   frame intervals, p50 and p95), and the setter's cost on the GUI thread
//   (goal: under 0.5 ms);
// - a hue-ring step with the chroma key on a green camera, until the keyed
//   frame (goal: two frame intervals);
// - a look or the original (goal: two frame intervals) and a built-in
//   background behind the chroma key (goal: 100 ms);
// - a drag of 101 brightness values to a phone on loopback: all 101 in order,
//   and the time from the last setter to the phone reading the last one
//   (goal: under 100 ms).
// The controller is the tests' (tests/home fixtures) on a fresh home folder;
// its main queue runs on the benchmark's thread, as the GUI thread runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/color/FilterHub.h"
#include "engine/composition/MergeDelegate.h"
#include "sources/capture/WebcamService.h"
#include "support/SteadyCamera.h"
#include "tests/home/ComposingFixture.h"
#include "tests/home/FrameHelpers.h"
#include "tests/home/StreamingPhones.h"
#include "ui/tools/models/BackgroundToolViewModel.h"
#include "ui/tools/models/FilterViewModel.h"
#include "ui/tools/models/SettingToolViewModel.h"

namespace velorin::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 30;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// The composed frames' centre pixel, and the time of the first frame after a
// change whose centre is no longer the one before it.
class CentreWatch : public MergeDelegate {
public:
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        const uint8_t* p = pixelAt(buffer, buffer->width() / 2, buffer->height() / 2);
        const std::array<int, 3> centre{p[0], p[1], p[2]};
        std::lock_guard lock(mutex_);
        ++frames_;
        last_ = centre;
        if (from_ && !seen_) {
            int gap = 0;
            for (int c = 0; c < 3; ++c) gap = std::max(gap, std::abs(centre[c] - (*from_)[c]));
            if (gap > kVisible) {
                seen_ = Clock::now();
                dispatch::Queue::main()->async([] {});  // wakes the waiting loop
            }
        }
    }
    int frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // From now on, the first frame that differs from the newest one.
    bool watchForChange() {
        std::lock_guard lock(mutex_);
        if (!last_) return false;
        from_ = last_;
        seen_.reset();
        return true;
    }
    std::optional<Clock::time_point> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    static constexpr int kVisible = 8;  // levels in any channel
    std::mutex mutex_;
    int frames_ = 0;
    std::optional<std::array<int, 3>> last_, from_;
    std::optional<Clock::time_point> seen_;
};

struct StepFigures {
    std::vector<double> toFrameMs, callMs;
    int missed = 0;
};

void report(benchmark::State& state, const StepFigures& f) {
    state.counters["p50_ms"] = percentile(f.toFrameMs, 0.5);
    state.counters["p95_ms"] = percentile(f.toFrameMs, 0.95);
    state.counters["p50_frames"] = percentile(f.toFrameMs, 0.5) / kFrameMs;
    state.counters["p95_frames"] = percentile(f.toFrameMs, 0.95) / kFrameMs;
    state.counters["call_p50_ms"] = percentile(f.callMs, 0.5);
    state.counters["call_p95_ms"] = percentile(f.callMs, 0.95);
    state.counters["missed"] = f.missed;
}

// A started controller composing a local camera of one colour at 30 fps.
class CameraRoad : public ComposingFixture {
public:
    void TestBody() override {}
    bool start(const test::YuvColour& colour) {
        SetUp();
        watch_ = std::make_shared<CentreWatch>();
        model->frameRoad()->addOutput(FrameRoad::Place::recorder, watch_);
        camera_ = std::make_unique<test::SteadyCamera>(colour);
        camera_->install("bench-cam");
        WebcamService::shared().start(std::string("bench-cam"));
        return runUntil([&] { return watch_->frames() > 10 && output->centre(); }, 10s);
    }
    void stop() {
        camera_->uninstall();
        camera_.reset();
        TearDown();
    }
    HomeViewModel& controller() { return *model; }
    // Still backgrounds are decoded on a worker: runs the main queue until
    // the chosen one is in place.
    bool waitForStillBackground(const media::PixelBufferRef& before) {
        return runUntil([&] { return model->backgroundCVbuffer() != before; }, 5s);
    }

    // One step: waits for three composed frames, makes the change, and times
    // the call and the way to the first frame that shows it.
    void step(const std::function<void()>& change, StepFigures& figures) {
        const int settled = watch_->frames() + 3;
        runUntil([&] { return watch_->frames() >= settled; }, 2s);
        if (!watch_->watchForChange()) return;
        const auto start = Clock::now();
        change();
        figures.callMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!runUntil([&] { return watch_->seen().has_value(); }, 2s)) {
            ++figures.missed;
            return;
        }
        figures.toFrameMs.push_back(std::chrono::duration<double, std::milli>(*watch_->seen() - start).count());
    }

private:
    std::shared_ptr<CentreWatch> watch_;
    std::unique_ptr<test::SteadyCamera> camera_;
};

// A camera setting swung between two values on a red camera, the low one
// first: raising the contrast of pure red changes no pixel.
void cameraSetting(benchmark::State& state, void (SettingToolViewModel::*setter)(int), int low, int high) {
    CameraRoad road;
    if (!road.start(test::bt601Colours()[3])) {
        state.SkipWithError("no composed camera frames");
        road.stop();
        return;
    }
    SettingToolViewModel settings;  // the shared adjust service, as the controller's
    StepFigures figures;
    bool up = false;
    for (auto _ : state) {
        road.step([&] { (settings.*setter)(up ? high : low); }, figures);
        up = !up;
    }
    report(state, figures);
    road.stop();
}
void BM_BrightnessToComposedFrame(benchmark::State& s) { cameraSetting(s, &SettingToolViewModel::setBrightness, 20, 80); }
void BM_ContrastToComposedFrame(benchmark::State& s) { cameraSetting(s, &SettingToolViewModel::setContrast, -30, 80); }
void BM_SaturationToComposedFrame(benchmark::State& s) { cameraSetting(s, &SettingToolViewModel::setSaturation, 10, 90); }
BENCHMARK(BM_BrightnessToComposedFrame)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ContrastToComposedFrame)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_SaturationToComposedFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

// The chroma key on a green camera with a built-in background behind it.
struct KeyedRoad {
    CameraRoad road;
    std::unique_ptr<BackgroundToolViewModel> backgrounds;
    bool start() {
        if (!road.start(test::bt601Colours()[4])) return false;
        backgrounds = std::make_unique<BackgroundToolViewModel>(road.controller().adjustService());
        backgrounds->appear();
        road.controller().setChromaKeyHueRange(0.3, 0.4);
        backgrounds->toolItemTapped(backgrounds->bgToolItems()[1]);  // the chroma key
        return backgrounds->bgItems().size() >= 10;
    }
    void stop() {
        backgrounds->disappear();
        backgrounds.reset();
        road.stop();
    }
};

// The hue ring's range moved over green and away from it.
void BM_HueRingStepToKeyedFrame(benchmark::State& state) {
    KeyedRoad keyed;
    if (!keyed.start()) {
        state.SkipWithError("no keyed road");
        keyed.stop();
        return;
    }
    const auto before = keyed.road.controller().backgroundCVbuffer();
    keyed.backgrounds->selectBackground(keyed.backgrounds->bgItems()[2]);
    if (!keyed.road.waitForStillBackground(before)) {
        state.SkipWithError("no still background");
        keyed.stop();
        return;
    }
    StepFigures figures;
    bool over = false;
    for (auto _ : state) {
        keyed.road.step(
            [&] { over ? keyed.road.controller().setChromaKeyHueRange(0.3, 0.4)
                       : keyed.road.controller().setChromaKeyHueRange(0.8, 0.9); },
            figures);
        over = !over;
    }
    report(state, figures);
    keyed.stop();
}
BENCHMARK(BM_HueRingStepToKeyedFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

// Built-in backgrounds behind the key, one after another.
void BM_BuiltInBackgroundToComposedFrame(benchmark::State& state) {
    KeyedRoad keyed;
    if (!keyed.start()) {
        state.SkipWithError("no keyed road");
        keyed.stop();
        return;
    }
    StepFigures figures;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto item = keyed.backgrounds->bgItems()[next];
        keyed.road.step([&] { keyed.backgrounds->selectBackground(item); }, figures);
        next = (next + 1) % 10;
    }
    report(state, figures);
    keyed.stop();
}
BENCHMARK(BM_BuiltInBackgroundToComposedFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

// A look and the original in turn on a grey camera.
void BM_LookToComposedFrame(benchmark::State& state) {
    CameraRoad road;
    if (!road.start(test::bt601Colours()[2])) {
        state.SkipWithError("no composed camera frames");
        road.stop();
        return;
    }
    FilterViewModel filters(road.controller().adjustService());
    filters.appear();
    // The first look that moves grey well away from grey.
    FilterItemRef look;
    for (const auto& item : filters.filterItems()) {
        if (look || !item->lutPath()) continue;
        FilterHub hub;
        hub.loadLutModelHub(*item->lutPath());
        uint8_t pixel[4] = {128, 128, 128, 255};
        hub.effectHub(pixel, 1, 1);
        if (std::max({std::abs(pixel[0] - 128), std::abs(pixel[1] - 128), std::abs(pixel[2] - 128)}) >= 24) look = item;
    }
    if (!look) {
        state.SkipWithError("no look moves grey");
        road.stop();
        return;
    }
    StepFigures figures;
    bool on = true;
    for (auto _ : state) {
        const auto item = on ? look : filters.filterItems()[0];
        road.step([&] { filters.selectFilter(item); }, figures);
        on = !on;
    }
    report(state, figures);
    filters.disappear();
    road.stop();
}
BENCHMARK(BM_LookToComposedFrame)->Unit(benchmark::kMillisecond)->Iterations(40);

// A phone of the current scene reading a brightness drag off its link.
class PhoneRoad : public StreamingPhonesFixture {
public:
    void TestBody() override {}
    bool start() {
        SetUp();
        startModel();
        phone_ = streamFrom(*phone, "127.0.0.2");
        const bool ok = runUntil([&] { return model->cameraFrame() != nullptr; }, 5s);
        drain();
        return ok;
    }
    void stop() {
        phone_ = {};
        TearDown();
    }
    PhoneTcp& link() { return *phone_.link; }

private:
    StreamingPhone phone_;
};

void BM_BrightnessDragToAPhone(benchmark::State& state) {
    PhoneRoad road;
    if (!road.start()) {
        state.SkipWithError("the phone's scene did not start");
        road.stop();
        return;
    }
    SettingToolViewModel settings;
    std::vector<double> afterLastMs, callMs;
    int outOfOrder = 0, lost = 0;
    for (auto _ : state) {
        std::vector<int64_t> read;
        Clock::time_point lastRead{};
        std::thread reader([&] {
            while (read.size() < 101) {
                const auto command = nextCameraCommand(road.link(), 3s);
                if (!command) return;
                read.push_back(std::get<2>(*command));
                lastRead = Clock::now();
            }
        });
        Clock::time_point lastSet{};
        for (int value = 0; value <= 100; ++value) {
            const auto start = Clock::now();
            settings.setBrightness(value);
            lastSet = Clock::now();
            callMs.push_back(std::chrono::duration<double, std::milli>(lastSet - start).count());
            dispatch::drainMainQueue();
        }
        // The main queue keeps running, as the GUI loop does, until the phone has read.
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            reader.join();
            done = true;
            dispatch::Queue::main()->async([] {});
        });
        dispatch::RunLoop::runUntil([&] { return done.load(); }, 5s);
        joiner.join();
        lost += int(101 - read.size());
        for (std::size_t i = 0; i < read.size(); ++i) outOfOrder += read[i] != int64_t(i);
        if (read.size() == 101) afterLastMs.push_back(std::chrono::duration<double, std::milli>(lastRead - lastSet).count());
        settings.setBrightness(50);
        nextCameraCommand(road.link(), 3s);
    }
    state.counters["last_after_last_setter_p50_ms"] = percentile(afterLastMs, 0.5);
    state.counters["last_after_last_setter_max_ms"] = percentile(afterLastMs, 1.0);
    state.counters["setter_p95_ms"] = percentile(callMs, 0.95);
    state.counters["lost"] = lost;
    state.counters["out_of_order"] = outOfOrder;
    road.stop();
}
BENCHMARK(BM_BrightnessDragToAPhone)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace velorin::testing
