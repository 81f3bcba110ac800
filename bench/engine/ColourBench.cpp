// SPDX-License-Identifier: GPL-3.0-or-later
// Colour effects on a 1080p BGRA frame beside FFmpeg's filters in the same
// binary: the LUT engine cold (first frame of a fresh engine), warmed up and warm, the
// chroma key, and the colour controls of local cameras. The frame is a smooth picture with sensor-like noise, so
// it holds many distinct colours as a camera frame does.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "FrameRing.h"
#include "engine/color/ChromaKeyCube.h"
#include "engine/color/ColorFilter.h"
#include "engine/color/FilterHub.h"
#include "platform/imaging/ColorCube.h"
#include "tests/support/FfmpegFilter.h"

namespace {

using namespace velorin;

constexpr int kWidth = 1920, kHeight = 1080;

media::PixelBufferRef noisyFrame(unsigned seed = 11) {
    auto buffer = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < kWidth; ++x) {
            const float base[3] = {90.0f + 60.0f * std::sin(x * 0.004f), 110.0f + 70.0f * std::cos(y * 0.006f),
                                   120.0f + 50.0f * std::sin((x + y) * 0.003f)};
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0.0f, 255.0f));
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

const media::PixelBufferRef& frame() {
    static const media::PixelBufferRef f = noisyFrame();
    return f;
}

// A 33-point grade written once into the temporary folder.
const std::string& cubePath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "velorin-bench-grade.cube").string();
        std::ofstream out(p);
        out << "LUT_3D_SIZE 33\n";
        for (int b = 0; b < 33; ++b)
            for (int g = 0; g < 33; ++g)
                for (int r = 0; r < 33; ++r)
                    out << std::pow(r / 32.0f, 0.8f) << ' ' << 0.9f * g / 32.0f + 0.1f * b / 32.0f << ' '
                        << 0.05f + 0.9f * std::sqrt(b / 32.0f) << '\n';
        return p;
    }();
    return path;
}

void copyFrame(const media::PixelBufferRef& from, const media::PixelBufferRef& to) {
    std::memcpy(to->baseAddress(), from->baseAddress(), from->bytesPerRow() * from->height());
}

void BM_Memcpy1080p(benchmark::State& state) {
    auto work = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    for (auto _ : state) {
        copyFrame(frame(), work);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);

// Eight noisy frames of other noise each (the camera's next frames).
bench::FrameRing& frameRing() {
    static bench::FrameRing ring([](std::size_t i) { return noisyFrame(static_cast<unsigned>(21 + i)); });
    return ring;
}

// The floor of the stages: a frame copied from memory to memory, through
// eight pairs of frames in turn.
void BM_MemcpyFromMemory1080p(benchmark::State& state) {
    bench::FrameRing from([](std::size_t) { return media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA); });
    bench::FrameRing to([](std::size_t) { return media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA); });
    for (std::size_t i = 0; i < bench::FrameRing::kFrames; ++i) {
        std::memset(from[i]->baseAddress(), int(i), from[i]->dataSize());
        std::memset(to[i]->baseAddress(), 0, to[i]->dataSize());
    }
    for (auto _ : state) {
        copyFrame(from.next(), to.next());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from[0]->dataSize()));
}
BENCHMARK(BM_MemcpyFromMemory1080p)->Unit(benchmark::kMillisecond);

// The first frame of a fresh engine, warmed up first with `warmUp` if given.
void runFirstFrame(benchmark::State& state, const media::PixelBuffer* warmUp, const media::PixelBufferRef& first) {
    auto work = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    std::unique_ptr<FilterHub> hub;
    for (auto _ : state) {
        state.PauseTiming();
        hub = std::make_unique<FilterHub>();
        hub->loadLutModelHub(cubePath());
        if (warmUp) hub->warmHub(warmUp->baseAddress(), static_cast<int32_t>(warmUp->bytesPerRow() / 4), kHeight);
        copyFrame(first, work);
        state.ResumeTiming();
        hub->effectHub(work->baseAddress(), static_cast<int32_t>(work->bytesPerRow() / 4), kHeight);
        benchmark::ClobberMemory();
    }
}

void BM_LutCold1080p(benchmark::State& state) { runFirstFrame(state, nullptr, frame()); }
BENCHMARK(BM_LutCold1080p)->Unit(benchmark::kMillisecond)->Iterations(5);

// A look's engine made ready off the frame road: warmed up with the chain's
// newest frame (its cost: BM_LutWarmUp1080p), then its first frame, which is
// that frame run again (argument 0) or the camera's next frame, with other
// noise (argument 1).
void BM_LutFirstFrameAfterWarmUp1080p(benchmark::State& state) {
    static const media::PixelBufferRef next = noisyFrame(12);
    runFirstFrame(state, frame().get(), state.range(0) == 0 ? frame() : next);
}
BENCHMARK(BM_LutFirstFrameAfterWarmUp1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The warm-up itself, on the global queue before the engine reaches frames.
void BM_LutWarmUp1080p(benchmark::State& state) {
    std::unique_ptr<FilterHub> hub;
    for (auto _ : state) {
        state.PauseTiming();
        hub = std::make_unique<FilterHub>();
        hub->loadLutModelHub(cubePath());
        state.ResumeTiming();
        hub->warmHub(frame()->baseAddress(), static_cast<int32_t>(frame()->bytesPerRow() / 4), kHeight);
    }
}
BENCHMARK(BM_LutWarmUp1080p)->Unit(benchmark::kMillisecond)->Iterations(5);

// Includes one frame copy per run (see BM_Memcpy1080p): the table works in place.
// One frame to warm the hub up, then the measured frames.
void runWarm(benchmark::State& state, FilterHub& hub) {
    auto work = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    copyFrame(frame(), work);
    hub.effectHub(work->baseAddress(), static_cast<int32_t>(work->bytesPerRow() / 4), kHeight);
    for (auto _ : state) {
        copyFrame(frame(), work);
        hub.effectHub(work->baseAddress(), static_cast<int32_t>(work->bytesPerRow() / 4), kHeight);
        benchmark::ClobberMemory();
    }
}

void BM_LutWarm1080p(benchmark::State& state) {
    FilterHub hub;
    hub.loadLutModelHub(cubePath());
    runWarm(state, hub);
}
BENCHMARK(BM_LutWarm1080p)->Unit(benchmark::kMillisecond);

// The same over the frame ring: each frame copied from memory into the work
// frame and recoloured there, the cache warmed with all eight first.
void BM_LutWarmFromMemory1080p(benchmark::State& state) {
    FilterHub hub;
    hub.loadLutModelHub(cubePath());
    bench::FrameRing& ring = frameRing();
    for (std::size_t i = 0; i < bench::FrameRing::kFrames; ++i)
        hub.warmHub(ring[i]->baseAddress(), static_cast<int32_t>(ring[i]->bytesPerRow() / 4), kHeight);
    auto work = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    for (auto _ : state) {
        copyFrame(ring.next(), work);
        hub.effectHub(work->baseAddress(), static_cast<int32_t>(work->bytesPerRow() / 4), kHeight);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LutWarmFromMemory1080p)->Unit(benchmark::kMillisecond);

// The per-colour cache alone: an engine that has held a second table works
// through its cache (the first table recoloured one pixel before).
void BM_LutWarmCached1080p(benchmark::State& state) {
    FilterHub hub;
    hub.loadLutModelHub(cubePath());
    uint8_t pixel[4] = {1, 2, 3, 4};
    hub.effectHub(pixel, 1, 1);
    hub.loadLutModelHub(cubePath());
    runWarm(state, hub);
}
BENCHMARK(BM_LutWarmCached1080p)->Unit(benchmark::kMillisecond);

// The colour cube looked up for every pixel, without the keyed/kept shortcut.
void BM_ChromaKeyFullLookup1080p(benchmark::State& state) {
    const std::vector<float> cube = ChromaKeyCube::make(0.3, 0.4);
    auto out = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    for (auto _ : state) {
        imaging::applyColorCube(imaging::Buffer::of(*frame()), imaging::Buffer::of(*out), cube.data(), 64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChromaKeyFullLookup1080p)->Unit(benchmark::kMillisecond);

void BM_ChromaKey1080p(benchmark::State& state) {
    ChromaKeyCube key;
    ChromaKeyLabel label;
    key.apply(frame(), label);  // the cube is built once per range
    for (auto _ : state) benchmark::DoNotOptimize(key.apply(frame(), label));
}
BENCHMARK(BM_ChromaKey1080p)->Unit(benchmark::kMillisecond);

void BM_ChromaKeyFromMemory1080p(benchmark::State& state) {
    ChromaKeyCube key;
    ChromaKeyLabel label;
    bench::FrameRing& ring = frameRing();
    key.apply(ring[0], label);
    for (auto _ : state) benchmark::DoNotOptimize(key.apply(ring.next(), label));
}
BENCHMARK(BM_ChromaKeyFromMemory1080p)->Unit(benchmark::kMillisecond);

// A hue step's cost: the key's cube and its cell shortcuts made again for a
// new range, as the first frame after the step makes them (on a 2 x 2 frame).
void BM_ChromaKeyCubeForNewRange(benchmark::State& state) {
    ChromaKeyCube key;
    ChromaKeyLabel label;
    auto tiny = media::PixelBuffer::create(2, 2, media::PixelFormat::BGRA);
    double from = 0.30;
    for (auto _ : state) {
        label.fromHue.store(from);
        benchmark::DoNotOptimize(key.apply(tiny, label));
        from = from < 0.35 ? from + 0.001 : 0.30;
    }
}
BENCHMARK(BM_ChromaKeyCubeForNewRange)->Unit(benchmark::kMillisecond);

// A look's cost before its first frame: a fresh engine and its cube file read.
void BM_LutEngineWithTable(benchmark::State& state) {
    for (auto _ : state) {
        FilterHub hub;
        hub.loadLutModelHub(cubePath());
        benchmark::DoNotOptimize(hub.lut());
    }
}
BENCHMARK(BM_LutEngineWithTable)->Unit(benchmark::kMillisecond);

// Brightness, contrast and saturation all set, with the filter's exposure:
// one pass into a new buffer, as a local camera's frames take it.
void BM_ColorControls1080p(benchmark::State& state) {
    ColorFilter filter;
    const ColorValues values{0.05f, 1.2f, 1.3f};
    for (auto _ : state) benchmark::DoNotOptimize(filter.apply(frame(), values));
}
BENCHMARK(BM_ColorControls1080p)->Unit(benchmark::kMillisecond);

void BM_ColorControlsFromMemory1080p(benchmark::State& state) {
    ColorFilter filter;
    const ColorValues values{0.05f, 1.2f, 1.3f};
    bench::FrameRing& ring = frameRing();
    for (auto _ : state) benchmark::DoNotOptimize(filter.apply(ring.next(), values));
}
BENCHMARK(BM_ColorControlsFromMemory1080p)->Unit(benchmark::kMillisecond);

void runFfmpeg(benchmark::State& state, const char* pixFmt, const std::string& chain) {
    test::FfmpegFilter filter(kWidth, kHeight, pixFmt, chain);
    if (!filter.ok()) {
        state.SkipWithError("filter graph");
        return;
    }
    const media::PixelBufferRef& f = frame();
    for (auto _ : state)
        if (!filter.run(f->baseAddress(), f->bytesPerRow(), nullptr, 0)) state.SkipWithError("filter run");
}

void BM_FfmpegLut3dTrilinear1080p(benchmark::State& state) {
    runFfmpeg(state, "bgra", "lut3d=file=" + cubePath() + ":interp=trilinear");
}
BENCHMARK(BM_FfmpegLut3dTrilinear1080p)->Unit(benchmark::kMillisecond);

void BM_FfmpegLut3dTetrahedral1080p(benchmark::State& state) {
    runFfmpeg(state, "bgra", "lut3d=file=" + cubePath() + ":interp=tetrahedral");
}
BENCHMARK(BM_FfmpegLut3dTetrahedral1080p)->Unit(benchmark::kMillisecond);

void BM_FfmpegHsvkey1080p(benchmark::State& state) {
    runFfmpeg(state, "bgra", "format=yuva444p,hsvkey=hue=120:sat=0.7:val=0.3:similarity=0.05");
}
BENCHMARK(BM_FfmpegHsvkey1080p)->Unit(benchmark::kMillisecond);

// FFmpeg's colour controls with the same three values and a gamma standing
// in for the exposure.
void BM_FfmpegEq1080p(benchmark::State& state) {
    runFfmpeg(state, "bgra", "format=yuv444p,eq=brightness=0.05:contrast=1.2:saturation=1.3:gamma=1.2");
}
BENCHMARK(BM_FfmpegEq1080p)->Unit(benchmark::kMillisecond);

}  // namespace
