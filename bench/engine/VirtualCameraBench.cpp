// SPDX-License-Identifier: GPL-3.0-or-later
// What one composed 1080p frame costs the composition thread in each form of
// the plug-in feed, with one client reading every message. The surface form
// is measured twice: with a client that never returns surfaces (a fresh
// shared-memory surface per frame) and with one that releases each surface
// once read, so the server writes into surfaces it has taken back.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "engine/virtualcam/OXPushMeetingManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/machport/Port.h"
#include "tests/support/TempRuntimeDir.h"
#include "virtualcam-plugin/VirtualCamFrame.h"

namespace velorin {
namespace {

void feed(benchmark::State& state, VirtualCameraMessageId form, media::PixelFormat format, bool returns = false) {
    test::TempRuntimeDir runtime;
    auto manager = std::make_shared<OXPushMeetingManager>();
    auto client = machport::Port::connectToService(kVirtualCameraServiceName);
    const uint32_t flag = kVirtualCameraReturnsSurfaces;
    std::vector<machport::Component> components;
    if (returns) components.push_back(machport::Component::value(flag));
    client->send(static_cast<uint32_t>(form), components, 1000);
    dispatch::RunLoop::runUntil([&] { return manager->virtualCamera()->clientCount() == 1; }, std::chrono::seconds(3));
    std::atomic<bool> running{true};
    std::atomic<int64_t> received{0};
    std::thread reader([&] {
        machport::ReceivedMessage message;
        while (running && client->receive(message, kVirtualCamMaxMessage, 100) !=
                              machport::MessageReader::Status::closed)
            if (message.id == 2) {
                ++received;
                message.id = 0;
                if (returns && !message.components.empty() && message.components[0].fd) {
                    const uint64_t id = virtualCameraSurfaceId(message.components[0].fd.get());
                    client->send(static_cast<uint32_t>(VirtualCameraMessageId::releaseSurface),
                                 {machport::Component::value(id)}, 100);
                }
                message.components.clear();
            }
    });
    auto frame = media::PixelBuffer::create(1920, 1080, format);
    for (auto _ : state) manager->startPush(frame);
    state.counters["received"] = double(received.load());
    running = false;
    client->invalidate();
    reader.join();
}

void BM_FeedRawUyvy1080p(benchmark::State& state) {
    feed(state, VirtualCameraMessageId::connect, media::PixelFormat::I420);
}
void BM_FeedNv12Surface1080p(benchmark::State& state) {
    feed(state, VirtualCameraMessageId::connectSurface, media::PixelFormat::NV12);
}
void BM_FeedNv12PooledSurface1080p(benchmark::State& state) {
    feed(state, VirtualCameraMessageId::connectSurface, media::PixelFormat::NV12, true);
}
// The copy into a fresh shared-memory surface alone.
void BM_SurfaceCopy1080p(benchmark::State& state) {
    auto frame = media::PixelBuffer::create(1920, 1080, media::PixelFormat::NV12);
    for (auto _ : state)
        benchmark::DoNotOptimize(VirtualCameraServer::pixelBufferFromYUV(
            frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
            frame->bytesPerRowOfPlane(1), 1920, 1080));
}
BENCHMARK(BM_SurfaceCopy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedRawUyvy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedNv12Surface1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedNv12PooledSurface1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velorin
