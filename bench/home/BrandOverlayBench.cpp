// SPDX-License-Identifier: GPL-3.0-or-later
// One brand update (a preview resize) with the decoded picture kept, beside
// one whose file is read and decoded again first (as the brand model's queue
// does when the file has changed).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ImageHelper.h"
#include "home/BrandOverlay.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {
namespace {

// A 1000 x 500 logo with some detail, written once as PNG.
const std::string& brandFile() {
    static const std::string path = [] {
        const std::string file = std::filesystem::temp_directory_path() / "velorin-bench-brand.png";
        auto picture = media::PixelBuffer::create(1000, 500, media::PixelFormat::BGRA);
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 1000; ++x) {
                uint8_t* p = picture->baseAddress() + y * picture->bytesPerRow() + 4 * x;
                p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y), p[3] = uint8_t(128 + (x & 127));
            }
        ImageHelper::writePixelBuffer(picture, file);
        return file;
    }();
    return path;
}

void BM_BrandResizeKeptPicture(benchmark::State& state) {
    auto layer = Layer::create();
    BrandOverlay overlay(layer);
    overlay.adopt(brandFile(), BrandPicture::load(brandFile()));
    const BrandStyle style{.brandOpened = true, .transparencyValue = 80, .position = BrandPosition::rightdown};
    double width = 788;
    for (auto _ : state) {
        layer->layouter().setVisioSize(width, 458);
        width = width == 788 ? 900 : 788;
        benchmark::DoNotOptimize(overlay.applyBrand(style, brandFile()));
    }
}
BENCHMARK(BM_BrandResizeKeptPicture)->Unit(benchmark::kMicrosecond);

void BM_BrandResizeDecodedAgain(benchmark::State& state) {
    auto layer = Layer::create();
    const BrandStyle style{.brandOpened = true, .transparencyValue = 80, .position = BrandPosition::rightdown};
    double width = 788;
    for (auto _ : state) {
        BrandOverlay overlay(layer);  // nothing kept: the file is read and decoded each time
        overlay.adopt(brandFile(), BrandPicture::load(brandFile()));
        layer->layouter().setVisioSize(width, 458);
        width = width == 788 ? 900 : 788;
        benchmark::DoNotOptimize(overlay.applyBrand(style, brandFile()));
    }
}
BENCHMARK(BM_BrandResizeDecodedAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velorin
