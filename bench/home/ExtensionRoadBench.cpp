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

#include <algorithm>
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
    const int slices = static_cast<int>(state.range(0)), sliceBytes = static_cast<int>(state.range(1));
    const auto pictures =
        encodePhonePictures(kWarmUpFrames + kMeasuredFrames, 1920, 1080, kFps, std::max(slices, 1), sliceBytes);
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
    const auto decoded = road.latencies(kWarmUpFrames, index, true);
    state.counters["decoded_median_ms"] = percentile(decoded, 0.5);
    state.counters["decoded_p99_ms"] = percentile(decoded, 0.99);
    double slicesSent = 0;
    for (int i = kWarmUpFrames; i < index; ++i)
        for (const testing::Unit& unit : pictures[i].units)
            slicesSent += testing::H264StreamMaker::nalType(unit) == 1 || testing::H264StreamMaker::nalType(unit) == 5;
    state.counters["slices_per_picture"] = slicesSent / double(index - kWarmUpFrames);
    state.counters["shown_frames"] = double(latencies.size());
    state.counters["sent_frames"] = double(index - kWarmUpFrames);
    state.counters["app_cpu_pct"] = 100 * (selfCpuSeconds() - selfStart) / wall;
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
