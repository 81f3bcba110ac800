// SPDX-License-Identifier: GPL-3.0-or-later
// The normal-quality model's matte: 1280 x 720 from coefficient planes of
// 318 x 178 and the picture, on one thread (the model shares its rows out
// in bands). VELORIN_NO_AVX2=1 in the environment runs the SSE2 loops.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/ml/GuidedMatte.h"

namespace velorin::ml {
namespace {

void BM_GuidedMatte720p(benchmark::State& state) {
    constexpr int kWidth = 1280, kHeight = 720, kSmallWidth = 318, kSmallHeight = 178;
    const GuidedMatte matte(kWidth, kHeight, kSmallWidth, kSmallHeight);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
    std::vector<float> scale(static_cast<std::size_t>(kSmallWidth) * kSmallHeight);
    std::vector<float> offset(scale.size());
    for (auto& v : scale) v = spread(random);
    for (auto& v : offset) v = spread(random);
    std::vector<uint8_t> picture(static_cast<std::size_t>(4) * kWidth * kHeight);
    for (auto& b : picture) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    GuidedMatte::BandRows rows;
    for (auto _ : state) {
        matte.compute(scale.data(), offset.data(), picture.data(), 4 * kWidth, out.data(), kWidth, 0, kHeight, rows);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GuidedMatte720p)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velorin::ml
