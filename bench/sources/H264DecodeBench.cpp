// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a 10 s 1080p30 phone stream: our single-threaded decode plus BGRA
// conversion, the phone decoder's latency from decode() to the video
// exchange, and FFmpeg's own command line on the same stream in the same run
// (ffmpeg -threads 1 -i clip.h264 -pix_fmt bgra -f null -).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "core/VideoDataExchangeCenter.h"
#include "platform/codec/DecompressionSession.h"
#include "platform/codec/H264FormatDescription.h"
#include "sources/h264/WZH264Decoder.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::Unit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 300;

const std::vector<Unit>& stream() { return H264StreamMaker::fullHd30Stream(); }

const std::string& clipPath() {
    static const std::string path = [] {
        std::string p = "/tmp/velorin-bench-clip-" + std::to_string(getpid()) + ".h264";
        const auto bytes = H264StreamMaker::annexB(stream());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        std::atexit([] { std::remove(clipPath().c_str()); });
        return p;
    }();
    return path;
}

Unit prefixed(Unit unit) {
    const uint32_t n = static_cast<uint32_t>(unit.size() - 4);
    unit[0] = n >> 24, unit[1] = n >> 16, unit[2] = n >> 8, unit[3] = n;
    return unit;
}

void report(benchmark::State& state, double seconds, int frames) {
    state.counters["fps"] = frames / seconds;
    state.counters["ms_per_frame"] = 1000.0 * seconds / frames;
}

void BM_FFmpegCommandLine(benchmark::State& state) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -threads 1 -i " + clipPath() + " -pix_fmt bgra -f null - </dev/null";
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        report(state, s, kFrames);
    }
}

// The session on one thread, synchronous: decode plus libyuv conversion.
void BM_SessionDecodeAndConvert(benchmark::State& state) {
    const auto& units = stream();
    const std::span<const uint8_t> sets[] = {std::span(units[0]).subspan(4), std::span(units[1]).subspan(4)};
    const auto format = codec::createH264FormatDescription(sets, 4);
    std::vector<Unit> bodies;
    for (const Unit& u : units)
        if (H264StreamMaker::nalType(u) != 7 && H264StreamMaker::nalType(u) != 8) bodies.push_back(prefixed(u));
    for (auto _ : state) {
        int frames = 0;
        auto session = codec::DecompressionSession::create(
            format, {}, [&](codec::CodecStatus, const media::PixelBufferRef& b, media::Time, media::Time) {
                frames += b ? 1 : 0;
            });
        const auto start = Clock::now();
        for (const Unit& b : bodies) session->decodeFrame(b, {}, codec::DecompressionSession::synchronous);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        if (frames != kFrames) state.SkipWithError("frames lost");
        report(state, s, kFrames);
    }
}

// The phone decoder as a link drives it, units paced as fast as it takes
// them; latency from decode() of a picture's unit to its arrival in the exchange.
struct Arrivals : OutputSampleBufferDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef&) override {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
        changed.notify_all();
    }
};

void BM_PhoneDecoderToExchange(benchmark::State& state) {
    const auto& units = stream();
    auto arrivals = std::make_shared<Arrivals>();
    auto& center = VideoDataExchangeCenter::shareVideoDataExchangeCenter();
    auto observer = center.createVideoDataObserver("bench");
    observer->setDelegate(arrivals);
    auto channel = std::make_shared<Channel>(Channel{2, "127.0.0.1", "BENCH", "bench"});
    for (auto _ : state) {
        auto decoder = WZH264Decoder::initWithChannel(channel);
        {
            std::lock_guard lock(arrivals->mutex);
            arrivals->times.clear();
        }
        std::vector<double> latencies;
        const auto start = Clock::now();
        for (const Unit& u : units) {
            Unit body = u;
            const int type = H264StreamMaker::nalType(u);
            const auto sent = Clock::now();
            decoder->decode(body);
            if (type != 1 && type != 5) continue;
            // One picture in flight at a time: its latency alone.
            std::unique_lock lock(arrivals->mutex);
            const std::size_t want = latencies.size() + 1;
            arrivals->changed.wait_for(lock, std::chrono::seconds(2), [&] { return arrivals->times.size() >= want; });
            if (arrivals->times.size() < want) break;
            latencies.push_back(std::chrono::duration<double, std::milli>(arrivals->times.back() - sent).count());
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        if (latencies.size() != kFrames) {
            state.SkipWithError("frames lost");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        double sum = 0;
        for (double l : latencies) sum += l;
        report(state, s, kFrames);
        state.counters["latency_mean_ms"] = sum / latencies.size();
        state.counters["latency_p99_ms"] = latencies[latencies.size() * 99 / 100];
        state.counters["latency_max_ms"] = latencies.back();
    }
    center.removeVideoDataObserver("bench");
}

}  // namespace

BENCHMARK(BM_FFmpegCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SessionDecodeAndConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhoneDecoderToExchange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
