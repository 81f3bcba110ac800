// SPDX-License-Identifier: GPL-3.0-or-later
// A built-in background picture from its file to the pixel buffer the road
// shows: decoded, then its pixels made a pixel buffer. Argument 1 lends the
// decoded pixels to the buffer as they are; argument 0 goes through an image
// buffer and a new pixel buffer (two copies), as the road once did.
//
// StillBackgroundBlur4K: the blur chip's work on a 4K still, done on the
// background worker; what a strength change waits before the blurred picture
// can be swapped in (goal: within two frames of the 25 fps clock, 80 ms).
//
// ImportedPictureToStill: a 4K PNG imported as a background, from the
// import's check to the still the road shows. Argument 1 hands the picture
// the check decoded to the still loader; argument 0 decodes the file again,
// as the loader once did.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "core/ImageHelper.h"
#include "core/VImageConvert.h"
#include "home/BackgroundFileCheck.h"
#include "home/StillBackground.h"
#include "platform/bundle/Bundle.h"
#include "tests/support/PictureFiles.h"

namespace velorin {
namespace {

void BM_BuiltInPictureToPixelBuffer(benchmark::State& state) {
    const auto path = bundle::imageAssetPath("bg_3");
    if (!path) {
        state.SkipWithError("no built-in picture");
        return;
    }
    const bool lend = state.range(0) == 1;
    for (auto _ : state) {
        imaging::ImageRef image = ImageHelper::loadCGImage(*path);
        media::PixelBufferRef buffer;
        if (lend) {
            buffer = VImageConvert::imageToPixelBuffer(std::move(image));
        } else {
            const imaging::OwnedBuffer pixels = VImageConvert::cgImageToBuffer(image);
            buffer = VImageConvert::bufferToPixelBuffer(pixels.view(), image->width(), image->height());
        }
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_BuiltInPictureToPixelBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StillBackgroundBlur4K(benchmark::State& state) {
    auto sharp = media::PixelBuffer::create(3840, 2160, media::PixelFormat::BGRA);
    if (!sharp) {
        state.SkipWithError("no buffer");
        return;
    }
    for (int y = 0; y < sharp->height(); ++y) {
        uint8_t* row = sharp->baseAddress() + y * sharp->bytesPerRow();
        for (int x = 0; x < 4 * sharp->width(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y);
    }
    for (auto _ : state) benchmark::DoNotOptimize(VImageConvert::boxBlur(sharp, 0.5f));
}
BENCHMARK(BM_StillBackgroundBlur4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportedPictureToStill(benchmark::State& state) {
    char folder[] = "/tmp/velorin-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/import.png";
    if (!test::writePicture(path, test::rampPicture(3840, 2160))) {
        state.SkipWithError("no picture file");
        return;
    }
    const bool handed = state.range(0) == 1;
    for (auto _ : state) {
        imaging::ImageRef checked;
        if (BackgroundFileCheck::picture(path, handed ? &checked : nullptr)) {
            state.SkipWithError("the picture was refused");
            break;
        }
        auto still = handed ? StillBackground::prepare(std::move(checked), 0) : StillBackground::prepare(path, true, 0);
        benchmark::DoNotOptimize(still.sharp);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ImportedPictureToStill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velorin
