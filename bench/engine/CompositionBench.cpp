// SPDX-License-Identifier: GPL-3.0-or-later
// One composition tick at 1920x1080 (background, a camera scaled into its
// region, a scaled brand), one with a turned camera and one of a
// half-transparent camera alone, beside a frame copy
// and FFmpeg's scale + overlay chain on the same inputs; the tick again over
// eight scenes taken in turn (FrameRing.h), so its pictures come from
// memory; and recording at 1080p25.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <libyuv/convert.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "FrameRing.h"
#include "engine/composition/ImageMerge.h"
#include "engine/composition/Layouter.h"
#include "platform/avfoundation/AssetWriter.h"

namespace {

using namespace velorin;

// Blue and red step along the row and green down it. The casts keep the low eight bits, so each
// gradient wraps every 256 pixels: x = 300 with shift 0 stores 44. Only blue depends on shift, so
// two pictures of other shifts differ in that channel alone.
media::PixelBufferRef picture(int width, int height, uint8_t alpha, int shift = 0) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = uint8_t(x + shift), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x + y);
            row[4 * x + 3] = alpha;
        }
    }
    return buffer;
}

// The member initialisers draw all three pictures when a Scene is constructed, so the benchmarks
// construct it outside their timed loops. The pictures can be replaced afterwards; the two regions
// are const and can only be overridden on the list from elements().
struct Scene {
    media::PixelBufferRef background = picture(1920, 1080, 255);
    media::PixelBufferRef camera = picture(1280, 720, 255);
    media::PixelBufferRef brand = picture(640, 360, 160);
    const Rect cameraRegion{100, 50, 300, 200};  // preview points
    const Rect brandRegion{1000, 600, 280, 120}; // normalized

    // Makes a new list each call, so a tick starts again from the regions above and not from those
    // a previous layout left. Callers rely on the places: 1 is the camera, 2 the brand. The
    // background gets no region.
    std::vector<SceneElement> elements() const {
        std::vector<SceneElement> list(3);
        list[0].setType(ElementType::background), list[0].setZDeep(0), list[0].setBuffer(background);
        list[1].setType(ElementType::camera), list[1].setZDeep(1), list[1].setBuffer(camera), list[1].setRoi(cameraRegion);
        list[2].setType(ElementType::brand), list[2].setZDeep(3), list[2].setBuffer(brand), list[2].setRoi(brandRegion);
        return list;
    }
};

void BM_CopyFrame1080p(benchmark::State& state) {
    auto a = picture(1920, 1080, 255), b = picture(1920, 1080, 255);
    for (auto _ : state) {
        std::memcpy(b->baseAddress(), a->baseAddress(), a->dataSize());
        benchmark::ClobberMemory();
    }
    // Turns the time into a byte rate too. Rows without padding make 1920 * 1080 * 4 = 8,294,400
    // bytes a frame.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a->dataSize()));
}
BENCHMARK(BM_CopyFrame1080p)->Unit(benchmark::kMillisecond);

void BM_CompositionTick1080p(benchmark::State& state) {
    // Scene, layouter and merge outlive the loop, so what they hold carries over from tick to
    // tick. Building the list and releasing the finished frame fall inside the measured time.
    Scene scene;
    Layouter layouter;
    ImageMerge merge;
    for (auto _ : state) {
        auto elements = scene.elements();
        // Layout has to run before the merge, which takes its frame size from the layouter.
        layouter.layout(elements);
        auto frame = merge.merge(elements, layouter.mergeWidth(), layouter.mergeHeight());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompositionTick1080p)->Unit(benchmark::kMillisecond);

// A turned phone's 1080 x 1920 picture in the whole preview: a frame of
// 1920 x 1080, the background over all of it, the picture fitted in.
void BM_CompositionTickTurnedCamera1080p(benchmark::State& state) {
    Scene scene;
    scene.camera = picture(1080, 1920, 255);
    Layouter layouter;
    ImageMerge merge;
    for (auto _ : state) {
        auto elements = scene.elements();
        // Replaces the camera's region on this tick's list, and does so before layout reads it.
        elements[1].setRoi(Rect{0, 0, 788, 458});
        layouter.layout(elements);
        auto frame = merge.merge(elements, layouter.mergeWidth(), layouter.mergeHeight());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompositionTickTurnedCamera1080p)->Unit(benchmark::kMillisecond);

// No background: a 1080p camera picture made half transparent (Transparency
// 50 %) is the whole frame, put over the opaque ground.
void BM_CompositionTickSeeThroughCamera1080p(benchmark::State& state) {
    // Alpha 127 of 255 is about 0.498.
    const auto camera = picture(1920, 1080, 127);
    Layouter layouter;
    ImageMerge merge;
    for (auto _ : state) {
        std::vector<SceneElement> elements(1);
        elements[0].setType(ElementType::camera), elements[0].setZDeep(1), elements[0].setBuffer(camera);
        elements[0].setRoi(Rect{0, 0, 788, 458});
        layouter.layout(elements);
        auto frame = merge.merge(elements, layouter.mergeWidth(), layouter.mergeHeight());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompositionTickSeeThroughCamera1080p)->Unit(benchmark::kMillisecond);

// Eight backgrounds and camera frames taken in turn; the brand stays, as a
// still picture does.
void BM_CompositionTickFromMemory1080p(benchmark::State& state) {
    Scene scene;
    // The index becomes the blue shift, so the ring's frames differ. Eight backgrounds are about
    // 66 MB and eight camera pictures about 29 MB.
    bench::FrameRing backgrounds([](std::size_t i) { return picture(1920, 1080, 255, int(i)); });
    bench::FrameRing cameras([](std::size_t i) { return picture(1280, 720, 255, int(i)); });
    Layouter layouter;
    ImageMerge merge;
    for (auto _ : state) {
        // Both pictures are swapped in before elements() is called, since the list takes the
        // buffers the scene holds at that moment.
        scene.background = backgrounds.next();
        scene.camera = cameras.next();
        auto elements = scene.elements();
        layouter.layout(elements);
        auto frame = merge.merge(elements, layouter.mergeWidth(), layouter.mergeHeight());
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_CompositionTickFromMemory1080p)->Unit(benchmark::kMillisecond);

// Copies the picture into a frame with a buffer of its own, which the caller must free. Format and
// size are set first because av_frame_get_buffer works out the allocation from them. The two row
// strides may differ, so the copy goes row by row with both.
AVFrame* frameOf(const media::PixelBufferRef& buffer) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_BGRA, f->width = buffer->width(), f->height = buffer->height();
    av_frame_get_buffer(f, 64);
    libyuv::ARGBCopy(buffer->baseAddress(), int(buffer->bytesPerRow()), f->data[0], f->linesize[0], buffer->width(),
                     buffer->height());
    return f;
}

void BM_FfmpegScaleOverlay1080p(benchmark::State& state) {
    Scene scene;
    std::vector<SceneElement> elements = scene.elements();
    Layouter layouter;
    layouter.layout(elements);
    // The regions are read back after layout, so FFmpeg scales and places the pictures where the
    // layouter puts them, cut to whole pixels.
    const Rect cam = *elements[1].roi(), brand = *elements[2].roi();
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Keeps the filters to one thread; it has to be set before the parser adds filters to the
    // graph.
    graph->nb_threads = 1;
    char graphText[1024];
    std::snprintf(graphText, sizeof graphText,
                  "buffer=video_size=1920x1080:pix_fmt=bgra:time_base=1/25[bg];"
                  "buffer=video_size=1280x720:pix_fmt=bgra:time_base=1/25,scale=%d:%d:flags=bilinear[cam];"
                  "buffer=video_size=640x360:pix_fmt=bgra:time_base=1/25,scale=%d:%d:flags=bilinear[brand];"
                  "[bg][cam]overlay=%d:%d:format=rgb[a];[a][brand]overlay=%d:%d:format=rgb,format=bgra,buffersink",
                  int(cam.width), int(cam.height), int(brand.width), int(brand.height), int(cam.x), int(cam.y),
                  int(brand.x), int(brand.y));
    AVFilterInOut *in = nullptr, *out = nullptr;
    if (avfilter_graph_parse2(graph, graphText, &in, &out) < 0 || avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("filter graph");
        return;
    }
    std::vector<AVFilterContext*> sources;
    AVFilterContext* sink = nullptr;
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
        // Sources are found by filter type, which also passes over converters that configuring the
        // graph may insert. They are collected in the order of the graph text: background, camera,
        // brand. The inputs array must keep that order, as the two are paired by index.
        const std::string name = graph->filters[i]->filter->name;
        if (name == "buffer") sources.push_back(graph->filters[i]);
        if (name == "buffersink") sink = graph->filters[i];
    }
    AVFrame* inputs[] = {frameOf(scene.background), frameOf(scene.camera), frameOf(scene.brand)};
    AVFrame* result = av_frame_alloc();
    int64_t pts = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // All three inputs carry the same timestamp, so the overlays combine them into one
            // output frame. KEEP_REF leaves the frame with the caller; without it the source would
            // take the contents and the next run would have nothing to feed.
            inputs[i]->pts = pts;
            if (av_buffersrc_add_frame_flags(sources[i], inputs[i], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) state.SkipWithError("feed");
        }
        // One step is 1/25 s in the sources' time base, and timestamps must keep rising. The sink
        // is then drained until it returns a negative code.
        ++pts;
        while (av_buffersink_get_frame(sink, result) >= 0) av_frame_unref(result);
    }
    for (auto* f : inputs) av_frame_free(&f);
    av_frame_free(&result);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    avfilter_graph_free(&graph);
}
BENCHMARK(BM_FfmpegScaleOverlay1080p)->Unit(benchmark::kMillisecond);

// User plus system time of the whole process, all threads included, so it can grow faster than the
// wall clock. For example, 1.7 s user and 0.6 s system give 1 + 1e-6 * 1,300,000 = 2.3.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Converting and encoding 1080p frames as fast as the writer takes them.
void BM_Record1080p(benchmark::State& state) {
    auto frame = picture(1920, 1080, 255);
    int64_t frames = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // The array is filled anew each run because mkstemp overwrites the X's in place. Only the
        // unique name is kept, and the recording goes to that name with .mp4 added.
        char path[] = "/tmp/velorin-bench-XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        unlink(path);
        const std::string file = std::string(path) + ".mp4";
        auto writer = avfoundation::AssetWriter::create(file, avfoundation::FileType::mpeg4);
        writer->addVideoInput({1920, 1080, 1920 * 1080 * 3, 25, 25});
        writer->startWriting();
        // Both clocks start after the writer is set up and stop after finishWriting, so finishing
        // the file counts towards the result.
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        // The index advances only when a frame is appended. While the writer has no frame to give,
        // the loop sleeps half a millisecond and tries the same index again, so exactly 100 frames
        // go in.
        for (int i = 0; i < 100;) {
            auto target = writer->makeVideoFrame();
            if (!target) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            // Converts straight into the planes of the writer's own frame, with no buffer between.
            libyuv::ARGBToI420(frame->baseAddress(), int(frame->bytesPerRow()), target->data(0), target->stride(0),
                               target->data(1), target->stride(1), target->data(2), target->stride(2), 1920, 1080);
            // Frame i is stamped i/25 s, so the last one, 99, falls at 3.96 s. The target is moved
            // away and a new one is asked for next time.
            writer->appendVideoFrame(std::move(target), media::Time::make(i++, 25));
        }
        writer->finishWriting();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += processCpuSeconds() - cpu0;
        frames += 100;
        unlink(file.c_str());
    }
    // 100 frames in 0.5 s of wall time and 1.2 s of CPU time would give 200 frames a second and 12
    // ms a frame.
    state.counters["encoder_fps"] = double(frames) / wall;
    state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / double(frames);
}
// One iteration is enough, as it already encodes 100 frames. Real time is reported because this
// thread's CPU time leaves out its sleeps and any work done on other threads.
BENCHMARK(BM_Record1080p)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
