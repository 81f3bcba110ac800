// SPDX-License-Identifier: GPL-3.0-or-later
// Forwarding through the real extension program: a feeder enqueues BGRA
// frames into the sink of "Velorin IO" and a reader of the source stream
// (another client of the camera) gets them. Latency from the enqueue to the
// reader's queue, as median and 99th percentile, paced at 30 frames a second
// or back to back (frames per second at full speed). The extension's CPU time
// per frame for three frame sizes shows that no pixel data is copied on the
// way: a copy would grow with the size. The extension runs in a temporary
// runtime folder and is ended by its pid.
#include <benchmark/benchmark.h>

#include "ProcessCpu.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cmio/Hardware.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/media/Time.h"
#include "BuildPaths.h"

extern char** environ;

using namespace velorin;
using namespace std::chrono_literals;

namespace {

using bench::cpuMilliseconds;

void SinkEnqueueToReader(benchmark::State& state) {
    char pattern[] = "/tmp/velorin-bench-forward-XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no temporary folder");
    const std::string base = pattern;
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    std::string binary = VELORIN_EXTENSION_BINARY;
    char* argv[] = {binary.data(), nullptr};
    pid_t extension = -1;
    if (posix_spawn(&extension, binary.c_str(), nullptr, nullptr, argv, environ) != 0)
        return state.SkipWithError("the extension did not start");

    auto feeder = cmio::Hardware::create();
    auto reader = cmio::Hardware::create();
    const auto device = reader->waitForDevice("Velorin IO", 5000ms);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int64_t> stamps;  // presentation times the reader got, in ns
    cmio::SimpleQueueRef sourceQueue, sinkQueue;
    if (!device || device->streams.size() != 2 || !feeder->waitForDevice("Velorin IO", 5000ms)) {
        state.SkipWithError("the camera was not published");
    } else {
        reader->streamCopyBufferQueue(
            device->streams[0],
            [&](cmio::ObjectID, void*) {
                std::lock_guard lock(mutex);
                while (auto sample = sourceQueue->dequeue())
                    stamps.push_back(sample->presentationTimeStamp().convertScale(media::host::timescale).value);
                arrived.notify_all();
            },
            nullptr, sourceQueue);
        reader->deviceStartStream(device->id, device->streams[0]);
        feeder->streamCopyBufferQueue(device->streams[1], nullptr, nullptr, sinkQueue);
        feeder->deviceStartStream(device->id, device->streams[1]);

        const int width = int(state.range(0)), height = int(state.range(1));
        const bool paced = state.range(2) != 0;
        auto pool = media::PixelBufferPool::create({width, height, media::PixelFormat::BGRA, 0, true});
        const auto format = media::FormatDescription::video(media::fourCC("BGRA"), width, height);
        std::vector<double> latencies;
        const double cpuBefore = cpuMilliseconds(extension);
        const auto started = std::chrono::steady_clock::now();
        for (auto _ : state) {
            auto buffer = pool->createPixelBuffer();
            if (!buffer) {
                state.SkipWithError("no pixel buffer");
                break;
            }
            std::memset(buffer->baseAddress(), 0x40, 64);
            const int64_t sent = media::host::nowNanos();
            auto sample = media::SampleBuffer::createForImageBuffer(
                buffer, {media::Time::invalid(), media::Time::make(sent, media::host::timescale), media::Time::invalid()},
                format);
            buffer.reset();
            if (sinkQueue->enqueue(std::move(sample)) != cmio::Status::ok) {
                state.SkipWithError("the sink refused a frame");
                break;
            }
            std::unique_lock lock(mutex);
            if (!arrived.wait_for(lock, 1s, [&] { return std::find(stamps.begin(), stamps.end(), sent) != stamps.end(); })) {
                state.SkipWithError("a frame did not arrive");
                break;
            }
            const double seconds = double(media::host::nowNanos() - sent) / 1e9;
            stamps.clear();
            lock.unlock();
            latencies.push_back(seconds * 1e3);
            state.SetIterationTime(seconds);
            if (paced)
                std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 / 30) -
                                            std::chrono::duration<double>(seconds));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!latencies.empty()) {
            state.counters["fps"] = double(latencies.size()) / elapsed;
            state.counters["extension_cpu_ms_per_frame"] =
                (cpuMilliseconds(extension) - cpuBefore) / double(latencies.size());
            std::sort(latencies.begin(), latencies.end());
            state.counters["median_ms"] = latencies[latencies.size() / 2];
            state.counters["p99_ms"] = latencies[std::size_t(double(latencies.size() - 1) * 0.99)];
        }
    }
    reader.reset();
    feeder.reset();
    kill(extension, SIGTERM);
    int status = 0;
    waitpid(extension, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

}  // namespace

// {width, height, paced at 30 fps}
BENCHMARK(SinkEnqueueToReader)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({640, 360, 0})
    ->Args({3840, 2160, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);
