// SPDX-License-Identifier: GPL-3.0-or-later
// The AI background: inference per quality with 2 threads and with all of
// them, and the whole stage (scale, inference, cut-out, blur) per 1080p frame.
// Needs the model archives of the build's resources.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <random>
#include <thread>

#include "core/VImageConvert.h"
#include "engine/ai/MLP.h"
#include "engine/ai/ModelResolutionQuality.h"
#include "engine/ai/PersonSegment.h"
#include "engine/ai/QDDetector.h"
#include "engine/ai/Visio.h"

namespace velorin {
namespace {

struct Loaded {
    std::unique_ptr<PersonSegmentL> low;
    std::unique_ptr<PersonSegmentM> mid;
    std::unique_ptr<PersonSegment> normal;
    PersonSegmentModel* model = nullptr;
};

Loaded load(ModelResolutionQuality quality, bool dnnlConvolutions = true) {
    Loaded l;
    auto folder = MLP::unpack(std::string(modelArchiveName(quality)));
    if (!folder) return l;
    ml::ModelConfiguration configuration;
    configuration.dnnlConvolutions = dnnlConvolutions;
    switch (quality) {
        case ModelResolutionQuality::low: l.model = (l.low = PersonSegmentL::load(*folder, configuration)).get(); break;
        case ModelResolutionQuality::mid: l.model = (l.mid = PersonSegmentM::load(*folder, configuration)).get(); break;
        case ModelResolutionQuality::normal:
            l.model = (l.normal = PersonSegment::load(*folder, configuration)).get();
            break;
    }
    std::filesystem::remove_all(*folder);
    return l;
}

media::PixelBufferRef noiseFrame(int width, int height) {
    auto frame = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 4 * width; ++x) frame->baseAddress()[y * frame->bytesPerRow() + x] = uint8_t(random());
    return frame;
}

int threadsOf(benchmark::State& state, int index) {
    return state.range(index) > 0 ? static_cast<int>(state.range(index))
                                  : static_cast<int>(std::thread::hardware_concurrency());
}

// Arguments: quality, threads (0: all cores), convolutions on oneDNN (1) or
// on OpenCV (0).
void BM_Inference(benchmark::State& state) {
    const auto quality = static_cast<ModelResolutionQuality>(state.range(0));
    const int threads = threadsOf(state, 1);
    cv::setNumThreads(threads);
    auto loaded = load(quality, state.range(2) != 0);
    if (!loaded.model) {
        state.SkipWithError("no model archive in the resources");
        return;
    }
    const auto size = modelInputSize(quality);
    auto frame = noiseFrame(size.width, size.height);
    ml::MultiArrayRef r1, r2, r3, r4;
    for (auto _ : state) {
        auto out = loaded.model->prediction(PersonSegmentInput(frame, r1, r2, r3, r4));
        if (!out) {
            state.SkipWithError("prediction failed");
            return;
        }
        r1 = out->r1o(), r2 = out->r2o(), r3 = out->r3o(), r4 = out->r4o();
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_Inference)
    ->ArgsProduct({{0, 1, 2}, {2, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The whole stage on one 1080p frame in blur mode (the slowest), one step
// after the other: scale, inference, cut-out, blur and blend. Arguments:
// quality, threads (2, 4, or 0: all cores).
void BM_Stage1080p(benchmark::State& state) {
    const auto quality = static_cast<ModelResolutionQuality>(state.range(0));
    const int threads = threadsOf(state, 1);
    cv::setNumThreads(threads);
    auto loaded = load(quality);
    if (!loaded.model) {
        state.SkipWithError("no model archive in the resources");
        return;
    }
    const auto size = modelInputSize(quality);
    auto frame = noiseFrame(1920, 1080);
    auto visio = std::make_shared<Visio>();
    FramePool modelInputs;
    ml::MultiArrayRef r1, r2, r3, r4;
    for (auto _ : state) {
        auto scaled = QDDetector::scaleToModel(frame, size.width, size.height, modelInputs);
        auto out = loaded.model->prediction(PersonSegmentInput(scaled, r1, r2, r3, r4));
        if (!out) {
            state.SkipWithError("prediction failed");
            return;
        }
        r1 = out->r1o(), r2 = out->r2o(), r3 = out->r3o(), r4 = out->r4o();
        auto item = std::make_shared<InputCameraData>();
        item->phaBuffer = out->pha();
        item->sourceBuffer = frame;
        auto cut = visio->handleEvent(item);
        benchmark::DoNotOptimize(visio->compose(*cut, 0.1f));
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_Stage1080p)
    ->ArgsProduct({{0, 1, 2}, {2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The work around inference, one part at a time, on one 1080p frame.
void BM_ScaleToModel(benchmark::State& state) {
    auto frame = noiseFrame(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(VImageConvert::scale(frame, 320, 180));
}
BENCHMARK(BM_ScaleToModel)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The runner's scale, bands of rows on the worker threads, into its pooled
// buffers. Argument: quality.
void BM_ScaleToModelInBands(benchmark::State& state) {
    const auto size = modelInputSize(static_cast<ModelResolutionQuality>(state.range(0)));
    auto frame = noiseFrame(1920, 1080);
    FramePool pool;
    for (auto _ : state) benchmark::DoNotOptimize(QDDetector::scaleToModel(frame, size.width, size.height, pool));
}
BENCHMARK(BM_ScaleToModelInBands)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

media::PixelBufferRef noiseMatte(int width, int height) {
    auto matte = media::PixelBuffer::create(width, height, media::PixelFormat::oneComponent8);
    std::mt19937 random(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) matte->baseAddress()[y * matte->bytesPerRow() + x] = uint8_t(random());
    return matte;
}

// Argument: quality (the matte has its model's input size).
void BM_CutOut1080p(benchmark::State& state) {
    const auto size = modelInputSize(static_cast<ModelResolutionQuality>(state.range(0)));
    auto visio = std::make_shared<Visio>();
    auto item = std::make_shared<InputCameraData>();
    item->phaBuffer = noiseMatte(size.width, size.height);
    item->sourceBuffer = noiseFrame(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(visio->handleEvent(item));
}
BENCHMARK(BM_CutOut1080p)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Argument: blur strength x 100 (0: the cut-out alone).
void BM_Compose1080p(benchmark::State& state) {
    auto visio = std::make_shared<Visio>();
    auto item = std::make_shared<InputCameraData>();
    item->phaBuffer = noiseMatte(320, 180);
    item->sourceBuffer = noiseFrame(1920, 1080);
    auto cut = visio->handleEvent(item);
    const float blur = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) benchmark::DoNotOptimize(visio->compose(*cut, blur));
}
BENCHMARK(BM_Compose1080p)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Blur mode (strength 0.1) on a 4K phone's frame with the low quality's
// matte, all the compositor does for it: the cut-out, then the blend over
// the blurred frame (argument 0), or both in one pass over the rows, as
// the stage runs them (1). CPU time is the process's, bands included.
void BM_BlurMode4K(benchmark::State& state) {
    auto visio = std::make_shared<Visio>();
    auto item = std::make_shared<InputCameraData>();
    item->phaBuffer = noiseMatte(320, 180);
    item->sourceBuffer = noiseFrame(3840, 2160);
    const bool onePass = state.range(0) != 0;
    if (onePass) visio->setBlur(0.1f);
    for (auto _ : state) {
        auto made = visio->handleEvent(item);
        benchmark::DoNotOptimize(onePass ? made->outputBuffer : visio->compose(*made, 0.1f));
    }
}
BENCHMARK(BM_BlurMode4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace velorin
