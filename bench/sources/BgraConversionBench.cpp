// SPDX-License-Identifier: GPL-3.0-or-later
// A decoded 1080p picture (BT.709 video-range I420) to BGRA, one thread: our
// exact conversion beside libyuv's (whose blue is off by up to 9 levels) and
// libswscale's, and a memcpy of the BGRA frame as the floor.
//
// The plain rows work on one frame, which a large last-level cache holds.
// The FromMemory rows turn through kTurn distinct frames (about 90 MB of
// source and destination), so each pass reads and writes main memory.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}
#include <libyuv/convert_argb.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/imaging/YuvConvert.h"
#include "platform/media/PixelBuffer.h"

using namespace velorin;
using media::PixelBuffer;
using media::PixelFormat;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr std::size_t kTurn = 8;

struct Picture {
    media::PixelBufferRef yuv = PixelBuffer::create(kW, kH, PixelFormat::I420);
    media::PixelBufferRef bgra = PixelBuffer::create(kW, kH, PixelFormat::BGRA);
    Picture() {
        std::mt19937 rng(5);
        for (std::size_t p = 0; p < 3; ++p) {
            const imaging::Buffer b = imaging::Buffer::of(*yuv, p);
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x) b.row(y)[x] = static_cast<uint8_t>(16 + rng() % 220);
        }
    }
    imaging::Buffer plane(std::size_t p) const { return imaging::Buffer::of(*yuv, p); }
};

std::vector<Picture>& pictures() {
    static std::vector<Picture> all(kTurn);
    return all;
}

// Runs `convert` on picture i (0 for the cache-resident rows, turning for
// the FromMemory ones).
template <typename Convert>
void run(benchmark::State& state, bool fromMemory, Convert convert) {
    auto& all = pictures();
    std::size_t i = 0;
    for (auto _ : state) {
        convert(all[i]);
        benchmark::ClobberMemory();
        if (fromMemory) i = (i + 1) % kTurn;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

// One BGRA frame into the next picture's.
void Memcpy(benchmark::State& state) {
    run(state, state.range(0), [](Picture& p) {
        const Picture& next = pictures()[static_cast<std::size_t>(&p - pictures().data() + 1) % kTurn];
        std::memcpy(p.bgra->baseAddress(), next.bgra->baseAddress(), p.bgra->dataSize());
    });
}

void Exact(benchmark::State& state) {
    run(state, state.range(0), [](Picture& p) {
        imaging::i420ToRgb(p.plane(0), p.plane(1), p.plane(2), imaging::YuvRange::video, imaging::Buffer::of(*p.bgra),
                           imaging::RgbOrder::bgra);
    });
}

void Libyuv(benchmark::State& state) {
    run(state, state.range(0), [](Picture& p) {
        const imaging::Buffer y = p.plane(0), u = p.plane(1), v = p.plane(2);
        libyuv::I420ToARGBMatrix(y.data, static_cast<int>(y.rowBytes), u.data, static_cast<int>(u.rowBytes), v.data,
                                 static_cast<int>(v.rowBytes), p.bgra->baseAddress(),
                                 static_cast<int>(p.bgra->bytesPerRow()), &libyuv::kYuvH709Constants, kW, kH);
    });
}

void Swscale(benchmark::State& state) {
    SwsContext* context =
        sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    run(state, state.range(0), [&](Picture& p) {
        const uint8_t* src[3];
        int srcStride[3];
        for (std::size_t k = 0; k < 3; ++k) {
            src[k] = p.plane(k).data;
            srcStride[k] = static_cast<int>(p.plane(k).rowBytes);
        }
        uint8_t* dst[1] = {p.bgra->baseAddress()};
        const int dstStride[1] = {static_cast<int>(p.bgra->bytesPerRow())};
        sws_scale(context, src, srcStride, 0, kH, dst, dstStride);
    });
    sws_freeContext(context);
}

}  // namespace

BENCHMARK(Memcpy)->ArgName("fromMemory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Exact)->ArgName("fromMemory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Libyuv)->ArgName("fromMemory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Swscale)->ArgName("fromMemory")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
