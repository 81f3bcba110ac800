// SPDX-License-Identifier: GPL-3.0-or-later
// Per-frame costs of the camera extension: drawing a placeholder frame (at 30
// frames a second its share of one core is 30 x the time per frame) and the
// mirror's BGRA to YUYV conversion.

#include <benchmark/benchmark.h>

#include <vector>

#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/LoopbackMirror.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace {

using velorin::ExtensionDeviceSource;

void PlaceholderFrame(benchmark::State& state) {
    auto device = ExtensionDeviceSource::create("Velorin IO");
    for (auto _ : state) {
        auto buffer = device->drawPlaceholder(velorin::media::host::nowNanos());
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(PlaceholderFrame)->Unit(benchmark::kMillisecond);

void MirrorYuyvConversion(benchmark::State& state) {
    auto frame = velorin::media::PixelBuffer::create(1920, 1080, velorin::media::PixelFormat::BGRA);
    std::vector<uint8_t> yuyv(1920 * 1080 * 2);
    for (auto _ : state) {
        velorin::LoopbackMirror::convert(frame->baseAddress(), frame->bytesPerRow(), yuyv.data(), 3840, 1920, 1080);
        benchmark::DoNotOptimize(yuyv.data());
    }
}
BENCHMARK(MirrorYuyvConversion)->Unit(benchmark::kMillisecond);

}  // namespace
