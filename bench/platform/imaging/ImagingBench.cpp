// SPDX-License-Identifier: GPL-3.0-or-later
// 1920x1080 BGRA, one thread. Each of our operations runs beside the nearest
// FFmpeg equivalent (libavfilter boxblur, libswscale scaling and conversion)
// on the same frame, and a plain memcpy of the frame is the floor.
//
// A 1080p frame fits in a large last-level cache, so the plain rows measure
// cache-resident work. The FromMemory rows turn through kTurn distinct
// frames (about 66 MB of source), more than such a cache holds, so each pass
// reads and writes main memory: the floor there is the memory's bandwidth.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/CVPixelUtil.h"
#include "platform/imaging/Alpha.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/YuvConvert.h"

using namespace velorin;
using imaging::Buffer;
using media::PixelBuffer;
using media::PixelFormat;

namespace {
// FFmpegBoxBlur writes this size out again in its filter arguments, so the two must change
// together.
constexpr int kW = 1920, kH = 1080;

// Noise from a fixed seed: frames of one size hold the same bytes in each call and each run. The
// fill covers dataSize(), so alpha is random too.
media::PixelBufferRef frame(int w = kW, int h = kH) {
    auto p = PixelBuffer::create(w, h, PixelFormat::BGRA);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < p->dataSize(); ++i) p->baseAddress()[i] = static_cast<uint8_t>(rng() >> 7);
    return p;
}

void Memcpy(benchmark::State& state) {
    auto src = frame(), dst = PixelBuffer::create(kW, kH, PixelFormat::BGRA);
    for (auto _ : state) {
        std::memcpy(dst->baseAddress(), src->baseAddress(), src->dataSize());
        // Makes the compiler treat the copied bytes as read, so it can't drop the copy.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

// A BGRA frame is 1920 * 1080 * 4 = 8,294,400 bytes, so eight sources and eight BGRA destinations
// together touch about 133 MB in a full turn. A smaller count could let the frames stay in the
// cache.
constexpr std::size_t kTurn = 8;

// BGRA frames are filled with the same noise but have separate memory, which is what matters here.
// Other formats are left as created, so they suit destinations only.
std::vector<media::PixelBufferRef> frames(PixelFormat format) {
    std::vector<media::PixelBufferRef> all;
    for (std::size_t i = 0; i < kTurn; ++i)
        all.push_back(format == PixelFormat::BGRA ? frame() : PixelBuffer::create(kW, kH, format));
    return all;
}

void MemcpyFromMemory(benchmark::State& state) {
    const auto src = frames(PixelFormat::BGRA), dst = frames(PixelFormat::BGRA);
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(dst[i]->baseAddress(), src[i]->baseAddress(), src[i]->dataSize());
        benchmark::ClobberMemory();
        // Steps 0 to 7 and back to 0, so a frame is used again only after the seven others.
        i = (i + 1) % kTurn;
    }
}
BENCHMARK(MemcpyFromMemory)->Unit(benchmark::kMillisecond);

void BoxBlur(benchmark::State& state) {
    auto src = frame(), dst = PixelBuffer::create(kW, kH, PixelFormat::BGRA);
    // The argument is the whole width of the box, not its radius; FFmpegBoxBlur halves it to get
    // the same box.
    for (auto _ : state) imaging::boxBlur(Buffer::of(*src), Buffer::of(*dst), static_cast<int>(state.range(0)));
}
BENCHMARK(BoxBlur)->Arg(51)->Arg(101)->Unit(benchmark::kMillisecond);

void BoxBlurFromMemory(benchmark::State& state) {
    const auto src = frames(PixelFormat::BGRA), dst = frames(PixelFormat::BGRA);
    std::size_t i = 0;
    for (auto _ : state) {
        imaging::boxBlur(Buffer::of(*src[i]), Buffer::of(*dst[i]), static_cast<int>(state.range(0)));
        i = (i + 1) % kTurn;
    }
}
BENCHMARK(BoxBlurFromMemory)->Arg(51)->Unit(benchmark::kMillisecond);

// libavfilter boxblur on the planar form of the same frame (all four planes).
void FFmpegBoxBlur(benchmark::State& state) {
    // boxblur takes a radius and covers 2 * radius + 1 pixels: 51 gives 25 and so 51 again, 101
    // gives 50 and so 101. An even argument would come out one pixel wider.
    const int radius = static_cast<int>(state.range(0)) / 2;
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext *in = nullptr, *out = nullptr, *blur = nullptr;
    // The buffer source needs the format, size and time base before the graph is configured; they
    // must agree with the frame filled in below.
    const std::string args = "video_size=1920x1080:pix_fmt=" + std::to_string(AV_PIX_FMT_GBRAP) + ":time_base=1/25";
    avfilter_graph_create_filter(&in, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
    avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    // GBRAP has four planes of full size, so each gets the same radius and a single pass.
    const std::string blurArgs = "luma_radius=" + std::to_string(radius) + ":luma_power=1:chroma_radius=" +
                                 std::to_string(radius) + ":chroma_power=1:alpha_radius=" + std::to_string(radius) +
                                 ":alpha_power=1";
    avfilter_graph_create_filter(&blur, avfilter_get_by_name("boxblur"), "blur", blurArgs.c_str(), nullptr, graph);
    avfilter_link(in, 0, blur, 0);
    avfilter_link(blur, 0, out, 0);
    // Configuring settles the formats along the links, so it comes after both links are made. The
    // frames are not allocated yet, and on failure there is only the graph to free.
    if (avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("boxblur graph");
        avfilter_graph_free(&graph);
        return;
    }
    AVFrame* src = av_frame_alloc();
    src->format = AV_PIX_FMT_GBRAP;
    src->width = kW;
    src->height = kH;
    // Format, width and height must be set first, since the plane sizes are worked out from them.
    av_frame_get_buffer(src, 64);
    for (int p = 0; p < 4; ++p) std::memset(src->data[p], 100 + p, static_cast<std::size_t>(src->linesize[p]) * kH);
    AVFrame* result = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        // One tick of the 1/25 time base per pass, so the timestamps keep rising.
        src->pts = pts++;
        // KEEP_REF leaves src with its own reference; without it the graph would take the frame
        // over and the next pass would send an empty one. Each pass pushes one frame and pulls
        // one, so nothing piles up in the graph.
        if (av_buffersrc_add_frame_flags(in, src, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersink_get_frame(out, result) < 0) {
            state.SkipWithError("boxblur frame");
            break;
        }
        // Lets go of the output's buffer before result is filled again; otherwise each pass would
        // leak one.
        av_frame_unref(result);
    }
    av_frame_free(&result);
    av_frame_free(&src);
    // Also frees the in, blur and out contexts, which belong to the graph.
    avfilter_graph_free(&graph);
}
BENCHMARK(FFmpegBoxBlur)->Arg(51)->Arg(101)->Unit(benchmark::kMillisecond);

// Source width and height, then destination width and height.
struct ScaleCase {
    int sw, sh, dw, dh;
};
// A whole-number reduction, a small one, an enlargement, and two large
// reductions by fractions (a camera box in a corner, a 4:3 frame from 16:9).
const ScaleCase kScales[] = {{kW, kH, 320, 180}, {kW, kH, 1280, 720}, {1280, 720, kW, kH},
                             {kW, kH, 400, 225}, {kW, kH, 640, 480}};

void Scale(benchmark::State& state) {
    const ScaleCase& c = kScales[state.range(0)];
    auto src = frame(c.sw, c.sh), dst = PixelBuffer::create(c.dw, c.dh, PixelFormat::BGRA);
    for (auto _ : state) imaging::scale(Buffer::of(*src), Buffer::of(*dst));
    state.SetLabel(std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.dw) + "x" +
                   std::to_string(c.dh));
}
// DenseRange includes both ends, so 0 to 4 are the five entries of kScales. A case added there
// needs this range and the one of FFmpegScale widened.
BENCHMARK(Scale)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Runs one libswscale operation on a flat picture. The context and both pictures are made before
// the loop and freed after it, so only sws_scale is timed.
void swsRun(benchmark::State& state, int sw, int sh, AVPixelFormat from, int dw, int dh, AVPixelFormat to, int flags,
            bool bt709) {
    SwsContext* sws = sws_getContext(sw, sh, from, dw, dh, to, flags, nullptr, nullptr, nullptr);
    if (bt709) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        // Full-range RGB in (1), video-range YUV out (0), both with BT.709 coefficients.
        // Brightness stays 0, and contrast and saturation are 1.0 in 16.16 fixed point, which is 1
        // << 16.
        sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    uint8_t *src[4], *dst[4];
    int srcStride[4], dstStride[4];
    av_image_alloc(src, srcStride, sw, sh, from, 64);
    av_image_alloc(dst, dstStride, dw, dh, to, 64);
    // Fills the first plane only, which is the whole picture for the packed BGRA sources used
    // here; a planar source would need its other planes filled too.
    std::memset(src[0], 90, static_cast<std::size_t>(srcStride[0]) * sh);
    for (auto _ : state) sws_scale(sws, src, srcStride, 0, sh, dst, dstStride);
    // av_image_alloc makes one block for all planes, so freeing the first pointer frees the second
    // plane of NV12 as well.
    av_freep(&src[0]);
    av_freep(&dst[0]);
    sws_freeContext(sws);
}

void FFmpegScale(benchmark::State& state) {
    // Takes the same index as Scale, so rows with equal arguments compare the same sizes.
    const ScaleCase& c = kScales[state.range(0)];
    swsRun(state, c.sw, c.sh, AV_PIX_FMT_BGRA, c.dw, c.dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, false);
}
BENCHMARK(FFmpegScale)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BgraToNv12(benchmark::State& state) {
    // Plane 0 takes the luma and plane 1 the interleaved chroma, at half the width and height.
    auto src = frame(), dst = PixelBuffer::create(kW, kH, PixelFormat::NV12);
    for (auto _ : state)
        imaging::rgbToNv12(Buffer::of(*src), imaging::RgbOrder::bgra, Buffer::of(*dst, 0), Buffer::of(*dst, 1),
                           imaging::YuvRange::video);
}
BENCHMARK(BgraToNv12)->Unit(benchmark::kMillisecond);

void BgraToNv12FromMemory(benchmark::State& state) {
    const auto src = frames(PixelFormat::BGRA), dst = frames(PixelFormat::NV12);
    std::size_t i = 0;
    for (auto _ : state) {
        imaging::rgbToNv12(Buffer::of(*src[i]), imaging::RgbOrder::bgra, Buffer::of(*dst[i], 0),
                           Buffer::of(*dst[i], 1), imaging::YuvRange::video);
        i = (i + 1) % kTurn;
    }
}
BENCHMARK(BgraToNv12FromMemory)->Unit(benchmark::kMillisecond);

void FFmpegBgraToNv12(benchmark::State& state) {
    // Equal sizes leave only the colour conversion and the chroma reduction; true selects BT.709
    // with video range, to match the range BgraToNv12 asks for.
    swsRun(state, kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_NV12, SWS_BILINEAR, true);
}
BENCHMARK(FFmpegBgraToNv12)->Unit(benchmark::kMillisecond);

void PermuteChannels(benchmark::State& state) {
    auto src = frame(), dst = PixelBuffer::create(kW, kH, PixelFormat::BGRA);
    // Swaps bytes 0 and 2 and keeps green and alpha in place: BGRA becomes RGBA, the same result
    // FFmpegPermuteChannels asks for.
    for (auto _ : state) imaging::permuteChannels(Buffer::of(*src), Buffer::of(*dst), {2, 1, 0, 3});
}
BENCHMARK(PermuteChannels)->Unit(benchmark::kMillisecond);

void FFmpegPermuteChannels(benchmark::State& state) {
    swsRun(state, kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_RGBA, SWS_POINT, false);
}
BENCHMARK(FFmpegPermuteChannels)->Unit(benchmark::kMillisecond);

void SetAlpha(benchmark::State& state) {
    auto buffer = frame();
    // Works in place, so each pass starts from the alpha the pass before left, not from a fresh
    // frame.
    for (auto _ : state) imaging::scaleAlpha(Buffer::of(*buffer), 0.999f);
}
BENCHMARK(SetAlpha)->Unit(benchmark::kMillisecond);

void DeepCopy(benchmark::State& state) {
    auto src = frame();
    // The pool outlives the loop, and each copy is released at the end of its pass, so its buffer
    // can be used again.
    auto pool = media::PixelBufferPool::create({.width = kW, .height = kH, .format = PixelFormat::BGRA});
    for (auto _ : state) benchmark::DoNotOptimize(CVPixelUtil::RBGBuffereCopyWithPixelBuffer(src, pool.get()));
}
BENCHMARK(DeepCopy)->Unit(benchmark::kMillisecond);

}  // namespace
