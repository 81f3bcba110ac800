// SPDX-License-Identifier: GPL-3.0-or-later
// The sink leg of the output: from a composed frame handed to the camera
// extension's sink to its arrival at a reader of "Velorin IO", through the
// real extension program (started by the system-extension manager in a
// temporary runtime folder). A 1280x720 frame is stretched, a 1920x1080 one
// copied.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "home/CameraExtensionLink.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/cmio/Hardware.h"
#include "platform/media/Time.h"
#include "platform/sysext/SystemExtensions.h"
#include "BuildPaths.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// Two hardware clients take part: app, through which the link feeds the sink, and reader, which
// plays the camera's client. Each pass pushes one frame, waits for its stamp to come back through
// the reader's callback, and reports that interval itself as the iteration time.
void SinkToReader(benchmark::State& state) {
    char pattern[] = "/tmp/velorin-bench-home-XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no temporary folder");
    const std::string base = pattern;
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    sysext::Manager::Options options;
    options.extensionFolder = VELORIN_EXTENSION_FOLDER;
    options.stateFile = base + "/state";
    auto manager = std::make_unique<sysext::Manager>(options);
    auto app = cmio::Hardware::create();
    avfoundation::CaptureDevices::setVirtualCameraLister([hw = app.get()] {
        std::vector<avfoundation::VirtualCamera> cameras;
        for (const auto& d : hw->devices()) cameras.push_back({d.uid, d.name});
        return cameras;
    });
    auto link = CameraExtensionLink::create(
        {.manager = manager.get(), .hardware = app.get(), .extensionFolder = VELORIN_EXTENSION_FOLDER});
    link->activateCameraExtension();
    auto reader = cmio::Hardware::create();
    const auto device = reader->waitForDevice(avfoundation::kOwnVirtualCameraName, 5000ms);
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t lastStamp = 0;
    cmio::SimpleQueueRef queue;
    // Both clients must see the camera before anything streams. The waits run one after the other,
    // so a missing camera is reported after 5 to 10 seconds.
    if (!device || !app->waitForDevice(avfoundation::kOwnVirtualCameraName, 5000ms)) {
        state.SkipWithError("the camera was not published");
    } else {
        reader->streamCopyBufferQueue(
            device->streams[0],
            [&](cmio::ObjectID, void*) {
                std::lock_guard lock(mutex);
                // Empties the queue on each call, so lastStamp ends as the stamp of the last frame
                // taken out, in the units that sent is compared in.
                while (auto s = queue->dequeue())
                    lastStamp = s->presentationTimeStamp().convertScale(media::host::timescale).value;
                arrived.notify_all();
            },
            nullptr, queue);
        // The reader runs before the link connects, so the first frame pushed already has someone
        // waiting for it.
        reader->deviceStartStream(device->id, device->streams[0]);
        link->connectToCamera();
        std::vector<double> latencies;
        const auto frame = media::PixelBuffer::create(int(state.range(0)), int(state.range(1)), media::PixelFormat::BGRA);
        for (auto _ : state) {
            // The same buffer is pushed every time, so an arrival is told by its stamp and not its
            // pixels. With sent at 1000, a stamp of 900 belongs to an earlier frame and 1020 ends
            // the wait.
            const int64_t sent = media::host::nowNanos();
            if (!link->pushToCameraExtension(frame)) {
                state.SkipWithError("the sink refused a frame");
                break;
            }
            std::unique_lock lock(mutex);
            // The frame may arrive before this wait begins; the predicate is checked first, so
            // that notification is not missed.
            if (!arrived.wait_for(lock, 1s, [&] { return lastStamp >= sent; })) {
                state.SkipWithError("a frame did not arrive");
                break;
            }
            const double seconds = double(media::host::nowNanos() - sent) / 1e9;
            latencies.push_back(seconds * 1e3);
            state.SetIterationTime(seconds);
            // Released before the pause, or the callback would be blocked for the whole 40 ms.
            lock.unlock();
            std::this_thread::sleep_for(40ms);  // the composition's pace
        }
        if (!latencies.empty()) {
            std::sort(latencies.begin(), latencies.end());
            state.counters["median_ms"] = latencies[latencies.size() / 2];
            // With 100 samples the index is int(99 * 0.99) = 98, the second largest.
            state.counters["p99_ms"] = latencies[std::size_t(double(latencies.size() - 1) * 0.99)];
        }
    }
    // The callback uses the mutex, the condition variable and the queue, which are declared after
    // reader and would be destroyed before it at the end of the scope.
    reader.reset();
    link.reset();
    manager->submitRequest(sysext::Request::deactivationRequest(CameraExtensionLink::kExtensionIdentifier, nullptr));
    // Waits at most 250 * 20 ms = 5 s for the extension's process to end before its folder is
    // removed.
    for (int i = 0; i < 250 && manager->pidOf(CameraExtensionLink::kExtensionIdentifier) != 0; ++i)
        std::this_thread::sleep_for(20ms);
    app.reset();
    avfoundation::CaptureDevices::setVirtualCameraLister(avfoundation::CaptureDevices::publishedVirtualCameras);
    manager.reset();
    std::filesystem::remove_all(base);
}

}  // namespace

// The count is fixed because the 40 ms pauses are outside the manual time: 100 passes take at
// least 4 s per size, however short the measured latencies are.
BENCHMARK(SinkToReader)->Args({1280, 720})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(100);
