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
#include <benchmark/benchmark.h>

#include "ProcessCpu.h"

#include <thread>

#include "bench/home/PhoneRoad.h"
#include "tests/support/TempHome.h"

namespace {

using namespace velorin;
using namespace velorin::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpFrames = 45;
constexpr int kMeasuredFrames = 300;
constexpr int kFps = 30;

void BM_PhoneToCameraClient(benchmark::State& state) {
    test::TempHome home;
    const auto pictures = encodePhonePictures(kWarmUpFrames + kMeasuredFrames, 1920, 1080, kFps);
    PhoneRoad road;
    if (const auto error = road.connect(); !error.empty()) return state.SkipWithError(error.c_str());
    const auto period = std::chrono::nanoseconds(1'000'000'000 / kFps);
    auto next = Clock::now();
    int index = 0;
    // The first key-frame interval binds the phone's scene.
    for (; index < kWarmUpFrames; ++index, next += period) {
        std::this_thread::sleep_until(next);
        if (!road.send(0, index, pictures[index])) return state.SkipWithError("the phone could not send");
    }
    const pid_t extension = road.extensionPid();
    const double selfStart = selfCpuSeconds(), extensionStart = bench::cpuMilliseconds(extension) / 1000;
    const auto wallStart = Clock::now();
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        next += period;
        if (!road.send(0, index, pictures[index])) return state.SkipWithError("the phone could not send");
        ++index;
    }
    std::this_thread::sleep_for(300ms);
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const auto latencies = road.latencies(kWarmUpFrames, index);
    if (latencies.empty()) return state.SkipWithError("no frame reached the reader");
    state.counters["median_ms"] = percentile(latencies, 0.5);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["shown_frames"] = double(latencies.size());
    state.counters["sent_frames"] = double(index - kWarmUpFrames);
    state.counters["app_cpu_pct"] = 100 * (selfCpuSeconds() - selfStart) / wall;
    state.counters["extension_cpu_pct"] = 100 * (bench::cpuMilliseconds(extension) / 1000 - extensionStart) / wall;
}

BENCHMARK(BM_PhoneToCameraClient)->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
