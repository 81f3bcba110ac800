// SPDX-License-Identifier: GPL-3.0-or-later
// The road of a phone's pictures to a client of the virtual camera with Blur
// on its scene (the background panel's setting: strength 0.1, low quality)
// while one, two or three phones are connected: the first phone, the shown
// one, sends 30 pictures a second over loopback into the home controller,
// whose composition feeds the camera extension's sink; the others have
// scenes of their own that are not shown, and either send as much or keep
// their links open and send nothing. A reader of "Velorin IO" notes the
// shown phone's stamped pictures as they arrive.
//
// Counters, per picture of the shown phone: this process's CPU (controller,
// phones and reader) in cpu_ms, the part of it in the H.264 decoders'
// threads (each phone's own) in decode_ms and the rest in road_ms; the
// goal is a road_ms with two and three phones within 15 % of the one with
// one. camera_fps counts the shown phone's new pictures at the camera a
// second (the composition takes at most 25 of the 30); with a 4K phone on
// four cores (run under `taskset -c` with four) the goal is 25. chain_fps
// counts the pictures out of the effect chain a second (30 when none is lost),
// latency_ms the median time from a phone's send to the camera.
// camera_repeats counts the camera's frames that showed the shown phone's
// picture of the frame before again while the phone was sending: 0 when
// every composition brought a new picture (camera_fps then reads 25.0, or
// 24.9 when the first picture measured is one of those the composition
// leaves out, which shortens the window by a picture).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "bench/home/PhoneRoad.h"
#include "engine/adjust/AdjustEngineManager.h"
#include "engine/ai/AIAjsutLabel.h"
#include "tests/support/TempHome.h"

namespace {

using namespace velorin;
using namespace velorin::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;
constexpr int kBindFrames = 30;    // the shown phone alone, before Blur: its scene is bound and selected
constexpr int kWarmUpFrames = 60;  // after Blur goes on: the model is loaded, the others' scenes bound
constexpr int kMeasuredFrames = 300;

// The pictures of one size, made once for the program.
const std::vector<PhonePicture>& picturesOf(int width, int height) {
    static std::map<std::pair<int, int>, std::vector<PhonePicture>> made;
    auto& pictures = made[{width, height}];
    if (pictures.empty())
        pictures = encodePhonePictures(kBindFrames + kWarmUpFrames + kMeasuredFrames, width, height, kFps);
    return pictures;
}

// What the background panel's Blur does on the selected scene.
void blurOn(HomeViewModel& model) {
    auto service = model.adjustService();
    const auto& stage = service->adjustFactory()->aiRemoveAdjust;
    const auto& metadata = stage->adjustMetadata();
    metadata->setAdjustLabel(std::make_shared<AIAjsutLabel>(0.1f, ModelResolutionQuality::low));
    metadata->setAdjustAction(AdjustAction::aiBlur);
    metadata->setValueChanged(true);
    service->addAdjust(stage);
}

// Takes Blur off the scene it is on and waits for the shared runner to end,
// so the next case starts as the first did.
void blurOff(PhoneRoad& road) {
    road.onMain([](HomeViewModel& model) {
        model.adjustService()->removeAdjust(model.adjustService()->adjustFactory()->aiRemoveAdjust);
    });
    const auto deadline = Clock::now() + 10s;
    while (AdjustEngineManager::shared().qDDetector() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

// Arguments: phones connected, whether the hidden ones send (1) or keep
// their links open and silent (0), picture width and height.
void BM_PhonesWithBlurOnTheShownOne(benchmark::State& state) {
    const int phones = int(state.range(0));
    const bool othersSend = state.range(1) != 0;
    const auto& pictures = picturesOf(int(state.range(2)), int(state.range(3)));
    test::TempHome home;
    PhoneRoad road;
    if (const auto error = road.connect(phones); !error.empty()) return state.SkipWithError(error.c_str());
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kFps);
    auto next = Clock::now();
    int index = 0;
    // The shown phone sends first, so its scene is the selected one.
    const auto sendAll = [&](bool others) {
        std::this_thread::sleep_until(next);
        next += period;
        bool sent = road.send(0, index, pictures[index]);
        for (int phone = 1; others && phone < phones; ++phone) sent = sent && road.send(phone, index, pictures[index]);
        ++index;
        return sent;
    };
    // The others, when they send, start at the key frame after these.
    for (int i = 0; i < kBindFrames; ++i)
        if (!sendAll(false)) return state.SkipWithError("a phone could not send");
    road.onMain(blurOn);
    for (int i = 0; i < kWarmUpFrames; ++i)
        if (!sendAll(othersSend)) return state.SkipWithError("a phone could not send");

    const int first = index;
    uint64_t chainStart = 0, chainEnd = 0;
    road.onMain([&](HomeViewModel& model) { chainStart = model.frameRoad()->cameraFrames(); });
    const double cpuStart = selfCpuSeconds(), decodeStart = threadsCpuSeconds("h264-decode");
    const auto wallStart = Clock::now();
    for (auto _ : state)
        if (!sendAll(othersSend)) return state.SkipWithError("a phone could not send");
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = selfCpuSeconds() - cpuStart, decode = threadsCpuSeconds("h264-decode") - decodeStart;
    road.onMain([&](HomeViewModel& model) { chainEnd = model.frameRoad()->cameraFrames(); });
    // The last pictures sent are still on their way for about a latency.
    std::this_thread::sleep_for(1s);
    auto latencies = road.latencies(first, index);
    const int shown = int(latencies.size());
    const int repeats = road.repeats(first, index);
    blurOff(road);
    if (shown == 0) return state.SkipWithError("no picture reached the camera");
    const double sent = index - first;
    state.counters["cpu_ms"] = 1000 * cpu / sent;
    state.counters["decode_ms"] = 1000 * decode / sent;
    state.counters["road_ms"] = 1000 * (cpu - decode) / sent;
    state.counters["app_cpu_pct"] = 100 * cpu / wall;
    state.counters["camera_fps"] = shown / wall;
    state.counters["chain_fps"] = double(chainEnd - chainStart) / wall;
    state.counters["camera_repeats"] = repeats;
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    state.counters["latency_ms"] = latencies[latencies.size() / 2];
}

BENCHMARK(BM_PhonesWithBlurOnTheShownOne)
    ->ArgNames({"phones", "others_send", "width", "height"})
    ->Args({1, 0, 1280, 720})
    ->Args({2, 0, 1280, 720})
    ->Args({3, 0, 1280, 720})
    ->Args({2, 1, 1280, 720})
    ->Args({3, 1, 1280, 720})
    ->Args({1, 0, 3840, 2160})
    ->Args({2, 0, 3840, 2160})
    ->Iterations(kMeasuredFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
