// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a 10 s 1080p30 phone stream of one slice a picture and of four,
// per picture: FFmpeg's own command line on the same streams in the same run
// (ffmpeg -threads 1 -i clip.h264 -pix_fmt bgra -f null -, its processor
// time from getrusage); the phone decoder's parts on one thread (slices
// gathered into pictures, each decoded and converted to BGRA by the exact
// conversion), in processor time, which a busy machine disturbs least; the
// phone decoder as a link drives it, on its own decoder thread; and its
// latency from decode() of a picture's last unit to the video exchange.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "core/VideoDataExchangeCenter.h"
#include "platform/codec/DecompressionSession.h"
#include "platform/codec/H264FormatDescription.h"
#include "sources/h264/AccessUnitAssembler.h"
#include "sources/h264/WZH264Decoder.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::Unit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 300;

const std::vector<Unit>& stream(int slices) { return H264StreamMaker::fullHd30Stream(slices); }

bool isSlice(const Unit& unit) {
    const int type = H264StreamMaker::nalType(unit);
    return type == 1 || type == 5;
}

// The stream as an Annex-B clip, written once per process and slice count.
const std::string& clipPath(int slices) {
    static std::map<int, std::string> paths;
    auto& path = paths[slices];
    if (path.empty()) {
        path = "/tmp/velorin-bench-clip-" + std::to_string(getpid()) + "-" + std::to_string(slices) + ".h264";
        const auto bytes = H264StreamMaker::annexB(stream(slices));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        static const bool cleanup = (std::atexit([] {
                                         for (const auto& [n, p] : paths) std::remove(p.c_str());
                                     }),
                                     true);
        (void)cleanup;
    }
    return path;
}

void report(benchmark::State& state, double seconds, int frames) {
    state.counters["fps"] = frames / seconds;
    state.counters["ms_per_frame"] = 1000.0 * seconds / frames;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double childrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_FFmpegCommandLine(benchmark::State& state) {
    const int slices = static_cast<int>(state.range(0));
    const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -i " + clipPath(slices) +
                                " -pix_fmt bgra -f null - </dev/null";
    double processor = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double before = childrenSeconds();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        processor += childrenSeconds() - before;
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        report(state, s, kFrames);
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * processor / (kFrames * static_cast<double>(state.iterations()));
}

// The stream's units behind their 4-byte lengths, as the phone decoder gets them.
std::vector<Unit> lengthPrefixed(const std::vector<Unit>& units) {
    std::vector<Unit> bodies;
    for (Unit u : units) {
        const auto n = static_cast<uint32_t>(u.size() - 4);
        u[0] = n >> 24, u[1] = n >> 16, u[2] = n >> 8, u[3] = n;
        bodies.push_back(std::move(u));
    }
    return bodies;
}

// Hands the stream's slices on as the phone decoder does (parameter sets
// placed, not gathered; other units gathered to go before the next slice),
// calling `handOn` with each sample and whether it begins a picture.
template <class HandOn>
void assemble(AccessUnitAssembler& assembler, const std::vector<Unit>& bodies, HandOn&& handOn) {
    for (const Unit& body : bodies) {
        const auto placement = assembler.place(std::span(body).subspan(4));
        const int type = body[4] & 0x1F;
        if (type == 7 || type == 8) continue;
        if (type >= 1 && type <= 5)
            handOn(assembler.take(body), placement.firstSlice);
        else
            assembler.gather(body);
    }
    assembler.finish();
}

// The phone decoder's parts on this thread: the assembler hands on each
// slice, the session decodes it synchronously and converts each finished
// picture to BGRA.
void BM_DecodeAndConvert(benchmark::State& state) {
    const auto& units = stream(static_cast<int>(state.range(0)));
    const std::span<const uint8_t> sets[] = {std::span(units[0]).subspan(4), std::span(units[1]).subspan(4)};
    const auto format = codec::createH264FormatDescription(sets, 4);
    const std::vector<Unit> bodies = lengthPrefixed(units);
    int frames = 0;
    codec::DecompressionProperties properties;
    properties.slices = true;
    auto session = codec::DecompressionSession::create(
        format, {},
        [&](codec::CodecStatus, const media::PixelBufferRef& b, media::Time, media::Time) { frames += b ? 1 : 0; },
        nullptr, properties);
    AccessUnitAssembler assembler;
    auto decode = [&](const AccessUnitAssembler::Sample& sample, bool first) {
        const std::span<const uint8_t> parts[] = {sample.gathered, sample.last};
        session->decodeFrame(parts, {},
                             codec::DecompressionSession::synchronous |
                                 (first ? codec::DecompressionSession::beginsPicture : 0u));
    };
    double processor = 0;
    for (auto _ : state) {
        frames = 0;
        const double before = threadSeconds();
        assemble(assembler, bodies, decode);
        session->endPicture();
        session->waitForAsynchronousFrames();
        processor += threadSeconds() - before;
        if (frames != kFrames) state.SkipWithError("frames lost");
    }
    state.counters["cpu_ms_per_frame"] = 1000.0 * processor / (kFrames * static_cast<double>(state.iterations()));
}

// The assembler alone: the stream's units placed, each slice handed on
// behind the units before it (not decoded). Counters: processor time per
// picture, and the bytes of a picture.
void BM_AssembleAccessUnits(benchmark::State& state) {
    const auto bodies = lengthPrefixed(stream(static_cast<int>(state.range(0))));
    AccessUnitAssembler assembler;
    std::size_t pictures = 0, bytes = 0;
    auto handOn = [&](const AccessUnitAssembler::Sample& sample, bool first) {
        pictures += first;
        bytes += sample.size();
        benchmark::DoNotOptimize(sample.gathered.data());
        benchmark::DoNotOptimize(sample.last.data());
    };
    double processor = 0;
    for (auto _ : state) {
        const double before = threadSeconds();
        assemble(assembler, bodies, handOn);
        processor += threadSeconds() - before;
    }
    if (pictures != static_cast<std::size_t>(kFrames * state.iterations())) state.SkipWithError("pictures lost");
    state.counters["us_per_picture"] = 1e6 * processor / static_cast<double>(pictures);
    state.counters["bytes_per_picture"] = static_cast<double>(bytes) / static_cast<double>(pictures);
}

// Every picture that reaches the exchange, with its arrival time.
struct Arrivals : OutputSampleBufferDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef&) override {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
        changed.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex);
        times.clear();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    // Waits until `n` pictures are in; false after two seconds without.
    bool waitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(2), [&] { return times.size() >= n; });
    }
};

class ExchangeBench {
public:
    ExchangeBench() {
        observer_ = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver("bench");
        observer_->setDelegate(arrivals);
    }
    ~ExchangeBench() { VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver("bench"); }
    std::shared_ptr<Arrivals> arrivals = std::make_shared<Arrivals>();
    ChannelRef channel = std::make_shared<Channel>(Channel{2, "127.0.0.1", "BENCH", "bench"});

private:
    std::shared_ptr<VideoDataObserver> observer_;
};

// Units as fast as the decoder takes them: decode plus conversion on the
// session's one thread, per picture.
void BM_PhoneDecoderDecodeAndConvert(benchmark::State& state) {
    const auto& units = stream(static_cast<int>(state.range(0)));
    ExchangeBench bench;
    for (auto _ : state) {
        auto decoder = WZH264Decoder::initWithChannel(bench.channel);
        bench.arrivals->clear();
        const auto start = Clock::now();
        for (const Unit& u : units) {
            Unit body = u;
            decoder->decode(body);
        }
        decoder->waitForAsynchronousFrames();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        if (bench.arrivals->count() != kFrames) state.SkipWithError("frames lost");
        report(state, s, kFrames);
    }
}

// The index of the unit after which each picture is known to be complete:
// its slice, for a picture of one slice; for one of several, the unit after
// its last slice (the next picture's first), or the end of the stream
// (units.size(), the decoder's flush()). An IDR picture goes to the decoder
// when the next picture begins: the next picture's first slice.
std::vector<std::size_t> completingUnits(const std::vector<Unit>& units) {
    std::vector<std::size_t> out, slices;
    std::size_t last = 0;
    bool idr = false;
    auto close = [&](std::size_t next) {
        if (!slices.empty()) out.push_back(idr ? next : slices.back() == 1 ? last : last + 1);
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!isSlice(units[i])) continue;
        if (units[i][5] & 0x80) {  // first_mb_in_slice 0
            close(i);
            slices.push_back(0);
            idr = (units[i][4] & 0x1F) == 5;
        }
        if (!slices.empty()) ++slices.back();
        last = i;
    }
    close(units.size());
    return out;
}

// One picture in flight at a time: the latency from decode() of the unit
// after which it is known complete (for a picture of one slice, its slice)
// to its arrival. The first picture of a stream, which opens the session,
// is not counted.
void BM_PhoneDecoderToExchange(benchmark::State& state) {
    const auto& units = stream(static_cast<int>(state.range(0)));
    const std::vector<std::size_t> completing = completingUnits(units);
    ExchangeBench bench;
    for (auto _ : state) {
        auto decoder = WZH264Decoder::initWithChannel(bench.channel);
        bench.arrivals->clear();
        std::vector<Clock::time_point> sent;
        std::vector<double> latencies;
        const auto start = Clock::now();
        bool lost = false;
        for (std::size_t i = 0; i <= units.size() && !lost; ++i) {
            const auto at = Clock::now();
            if (i < units.size()) {
                Unit body = units[i];
                decoder->decode(body);
            } else {
                decoder->flush();
            }
            while (!lost && sent.size() < completing.size() && completing[sent.size()] == i) {
                sent.push_back(at);
                if (sent.size() < 2) continue;
                lost = !bench.arrivals->waitFor(sent.size());
                std::lock_guard lock(bench.arrivals->mutex);
                if (!lost)
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(bench.arrivals->times[sent.size() - 1] - at)
                            .count());
            }
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        if (lost || latencies.size() != kFrames - 1) {
            state.SkipWithError("frames lost");
            break;
        }
        std::sort(latencies.begin(), latencies.end());
        double sum = 0;
        for (double l : latencies) sum += l;
        report(state, s, kFrames);
        state.counters["latency_mean_ms"] = sum / static_cast<double>(latencies.size());
        state.counters["latency_p99_ms"] = latencies[latencies.size() * 99 / 100];
        state.counters["latency_max_ms"] = latencies.back();
    }
}

}  // namespace

BENCHMARK(BM_FFmpegCommandLine)
    ->ArgName("slices")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AssembleAccessUnits)
    ->ArgName("slices")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1);
BENCHMARK(BM_DecodeAndConvert)->ArgName("slices")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PhoneDecoderDecodeAndConvert)
    ->ArgName("slices")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PhoneDecoderToExchange)
    ->ArgName("slices")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
