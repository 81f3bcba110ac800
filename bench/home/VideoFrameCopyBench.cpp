// SPDX-License-Identifier: GPL-3.0-or-later
// What each video-background frame costs on its way to the background
// element: a round trip through PNG against a plain copy of the pixels, at
// 1080p. A frame budget of 40 ms (25 fps) is the bar.

#include <benchmark/benchmark.h>

#include "core/CVPixelUtil.h"
#include "core/VImageConvert.h"
#include "platform/media/PixelBufferPool.h"

namespace {

using namespace velorin;

media::PixelBufferRef videoLikeFrame() {
    auto buffer = media::PixelBuffer::create(1920, 1080, media::PixelFormat::BGRA);
    for (int y = 0; y < buffer->height(); ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < buffer->width(); ++x) {
            row[x * 4 + 0] = static_cast<uint8_t>(x * 7 + y);
            row[x * 4 + 1] = static_cast<uint8_t>(x ^ y);
            row[x * 4 + 2] = static_cast<uint8_t>(y * 3);
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

void BM_CopyViaPNG1080p(benchmark::State& state) {
    const auto frame = videoLikeFrame();
    for (auto _ : state) benchmark::DoNotOptimize(VImageConvert::copyViaPNG(frame));
}
BENCHMARK(BM_CopyViaPNG1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeepCopy1080p(benchmark::State& state) {
    const auto frame = videoLikeFrame();
    auto pool = media::PixelBufferPool::create({1920, 1080});
    for (auto _ : state) benchmark::DoNotOptimize(CVPixelUtil::RBGBuffereCopyWithPixelBuffer(frame, pool.get()));
}
BENCHMARK(BM_DeepCopy1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
