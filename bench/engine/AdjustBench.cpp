// SPDX-License-Identifier: GPL-3.0-or-later
// The adjust chain on 1920x1080 BGRA frames: each picture stage alone, the
// whole service with flip + rotation 90 + transparency, and the service's own
// cost (queue, pooled copy, hand-off to its worker), and what a change of the
// chain costs its caller while frames are slow; beside them a frame copy and
// FFmpeg's hflip, vflip, transpose and an alpha scale on the same frame.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "engine/adjust/AdjustService.h"
#include "platform/imaging/Alpha.h"

namespace {

using namespace velorin;

constexpr int kWidth = 1920, kHeight = 1080;

media::PixelBufferRef frame1080p() {
    auto buffer = media::PixelBuffer::create(kWidth, kHeight, media::PixelFormat::BGRA);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < kWidth; ++x)
            row[4 * x] = uint8_t(x), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x ^ y), row[4 * x + 3] = 255;
    }
    return buffer;
}

ChannelRef localCamera() {
    auto channel = std::make_shared<Channel>();
    channel->sourceType = static_cast<uint64_t>(WebcamType::local);
    channel->channelIdentifer = "BENCH";
    return channel;
}

void BM_Memcpy1080p(benchmark::State& state) {
    auto a = frame1080p(), b = frame1080p();
    for (auto _ : state) {
        std::memcpy(b->baseAddress(), a->baseAddress(), a->dataSize());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);

// Keeps the last result so that pooled buffers cycle as they do in the chain.
struct Sink : AdjustResultDelegate {
    media::PixelBufferRef last;
    void adjustResultWithSender(const IAdjust&, const ChannelRef&, const media::PixelBufferRef& buffer) override {
        last = buffer;
    }
};

template <class Stage>
void runStage(benchmark::State& state, Stage& stage) {
    auto sink = std::make_shared<Sink>();
    stage.setDelegate(sink);
    auto input = frame1080p();
    auto channel = localCamera();
    for (auto _ : state) {
        stage.adjustWithChannel(channel, input);
        benchmark::DoNotOptimize(sink->last);
        sink->last.reset();
    }
}

void BM_Mirror(benchmark::State& state) {
    FlipAdjust flip(1);
    runStage(state, flip);
}
BENCHMARK(BM_Mirror)->Unit(benchmark::kMillisecond);

void BM_VerticalFlip(benchmark::State& state) {
    FlipAdjust flip(1);
    flip.adjustMetadata()->setAdjustLabel(int64_t{1});
    runStage(state, flip);
}
BENCHMARK(BM_VerticalFlip)->Unit(benchmark::kMillisecond);

void BM_Rotate90(benchmark::State& state) {
    RotationAdjust rotation(2);
    rotation.adjustMetadata()->setAdjustLabel(int64_t{90});
    runStage(state, rotation);
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond);

// The stage spreads the rows over helper threads.
void BM_Transparency(benchmark::State& state) {
    TransparencyAdjust transparency(6);
    transparency.adjustMetadata()->setAdjustLabel(0.5f);
    runStage(state, transparency);
}
BENCHMARK(BM_Transparency)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work on one thread.
void BM_TransparencyOneThread(benchmark::State& state) {
    auto input = frame1080p();
    for (auto _ : state) {
        imaging::scaleAlpha(imaging::Buffer::of(*input), 0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransparencyOneThread)->Unit(benchmark::kMillisecond);

// A stage that passes its input on: what is left is the service's own work.
struct PassStage : IAdjust {
    using IAdjust::IAdjust;
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        deliver(channel, buffer);
    }
};

struct Waiter : AdjustOutputDelegate {
    std::mutex mutex;
    std::condition_variable condition;
    int64_t count = 0;
    void adjustOutputWithChannel(const ChannelRef&, const media::PixelBufferRef&) override {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        condition.notify_one();
    }
    void waitFor(int64_t n) {
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return count >= n; });
    }
};

// One frame at a time through the service: offered, copied, run, delivered.
void runService(benchmark::State& state, const std::vector<IAdjustRef>& stages) {
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    auto waiter = std::make_shared<Waiter>();
    service->setAdjustOutputDelegate(waiter);
    auto channel = localCamera();
    service->switchScene("bench", channel);
    for (const auto& stage : stages) service->addAdjust(stage);
    auto input = frame1080p();
    int64_t sent = 0;
    for (auto _ : state) {
        service->offerFrame(channel, input);
        waiter->waitFor(++sent);
    }
}

void BM_ServiceOverhead(benchmark::State& state) { runService(state, {std::make_shared<PassStage>(1)}); }
BENCHMARK(BM_ServiceOverhead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainFlipRotateTransparency(benchmark::State& state) {
    AdjustFactory factory;
    factory.rotationAdjust->adjustMetadata()->setAdjustLabel(int64_t{90});
    factory.transparencyAdjust->adjustMetadata()->setAdjustLabel(0.5f);
    runService(state, {factory.flipAdjust, factory.rotationAdjust, factory.transparencyAdjust});
}
BENCHMARK(BM_ChainFlipRotateTransparency)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each stage alone inside the service: 0 mirror, 1 rotation 90, 2 transparency 0.5.
void BM_ChainOnly(benchmark::State& state) {
    AdjustFactory factory;
    factory.rotationAdjust->adjustMetadata()->setAdjustLabel(int64_t{90});
    factory.transparencyAdjust->adjustMetadata()->setAdjustLabel(0.5f);
    IAdjustRef stages[] = {factory.flipAdjust, factory.rotationAdjust, factory.transparencyAdjust};
    runService(state, {stages[state.range(0)]});
}
BENCHMARK(BM_ChainOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame that takes 30 ms in a synchronous stage (a heavy effect, a busy
// machine).
struct SlowPassStage : IAdjust {
    using IAdjust::IAdjust;
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        deliver(channel, buffer);
    }
};

// What a panel's tap costs the GUI thread while frames are slow: a stage
// added to the chain and removed again, every 7 ms, with a frame in the
// chain most of the time (one comes every 5 ms, the queue drops the rest).
// Only the two calls are timed, 60 taps (a run of them takes its time).
void BM_ChainChangeDuringSlowFrames(benchmark::State& state) {
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    auto channel = localCamera();
    service->switchScene("bench", channel);
    service->addAdjust(std::make_shared<SlowPassStage>(6));
    auto input = media::PixelBuffer::create(64, 48, media::PixelFormat::BGRA);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            service->offerFrame(channel, input);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto tapped = std::make_shared<PassStage>(3);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
        const auto start = std::chrono::steady_clock::now();
        service->addAdjust(tapped);
        service->removeAdjust(tapped);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    feeding = false;
    feeder.join();
}
BENCHMARK(BM_ChainChangeDuringSlowFrames)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(60);

// A one-input FFmpeg filter chain on one thread, fed the same BGRA frame.
void runFilter(benchmark::State& state, const char* filters) {
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    const std::string graphText = "buffer=video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                             ":pix_fmt=bgra:time_base=1/30," + filters + ",buffersink";
    AVFilterInOut *in = nullptr, *out = nullptr;
    AVFrame* input = av_frame_alloc();
    AVFrame* result = av_frame_alloc();
    AVFilterContext *source = nullptr, *sink = nullptr;
    if (avfilter_graph_parse2(graph, graphText.c_str(), &in, &out) >= 0 && avfilter_graph_config(graph, nullptr) >= 0) {
        for (unsigned i = 0; i < graph->nb_filters; ++i) {
            const std::string name = graph->filters[i]->filter->name;
            if (name == "buffer") source = graph->filters[i];
            if (name == "buffersink") sink = graph->filters[i];
        }
    }
    if (!source || !sink) {
        state.SkipWithError("filter graph");
    } else {
        input->format = AV_PIX_FMT_BGRA, input->width = kWidth, input->height = kHeight;
        av_frame_get_buffer(input, 64);
        std::memset(input->data[0], 200, std::size_t(input->linesize[0]) * kHeight);
        int64_t pts = 0;
        for (auto _ : state) {
            input->pts = pts++;
            if (av_buffersrc_add_frame_flags(source, input, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) state.SkipWithError("feed");
            while (av_buffersink_get_frame(sink, result) >= 0) av_frame_unref(result);
        }
    }
    av_frame_free(&input);
    av_frame_free(&result);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    avfilter_graph_free(&graph);
}

void BM_FFmpegHflip(benchmark::State& state) { runFilter(state, "hflip"); }
BENCHMARK(BM_FFmpegHflip)->Unit(benchmark::kMillisecond);
void BM_FFmpegVflip(benchmark::State& state) { runFilter(state, "vflip"); }
BENCHMARK(BM_FFmpegVflip)->Unit(benchmark::kMillisecond);
void BM_FFmpegTranspose(benchmark::State& state) { runFilter(state, "transpose=clock"); }
BENCHMARK(BM_FFmpegTranspose)->Unit(benchmark::kMillisecond);
void BM_FFmpegAlphaScale(benchmark::State& state) { runFilter(state, "lutrgb=a=val*0.5"); }
BENCHMARK(BM_FFmpegAlphaScale)->Unit(benchmark::kMillisecond);
void BM_FFmpegChain(benchmark::State& state) { runFilter(state, "hflip,transpose=clock,lutrgb=a=val*0.5"); }
BENCHMARK(BM_FFmpegChain)->Unit(benchmark::kMillisecond);

}  // namespace
