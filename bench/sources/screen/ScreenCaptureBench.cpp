// SPDX-License-Identifier: GPL-3.0-or-later
// Display capture of a 1920x1080 Xvfb screen: the cost of one grab, and a
// 25 fps stream beside FFmpeg's x11grab on the same display in the same run.
// Counters: fps, and CPU per frame (ms) of the capturing process plus the X
// server's share, since the server copies the pixels for both.
// ExcludedWindowsLookup: what finding this process's windows costs a frame
// while the windows stay put (one of ours among the six); ExcludedWindowsAfterAMove:
// a frame after one of them moved, which lists the windows again.
#include "platform/media/PixelBufferPool.h"
#include "platform/screen/CursorImage.h"
#include "platform/screen/DisplayGrabber.h"
#include "platform/screen/ShareableContent.h"
#include "sources/screen/ExcludedWindows.h"
#include "sources/screen/ScreenCapture.h"
#include "BuildPaths.h"
// Xlib last.
#include "tests/support/XvfbSession.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

using namespace velorin;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 100;

testing::XvfbSession* session() {
    static testing::XvfbSession* x = [] {
        auto* s = new testing::XvfbSession();
        if (!s->start(kWidth, kHeight)) return static_cast<testing::XvfbSession*>(nullptr);
        // Something to look at: a few coloured windows of another program
        // (the display capture would leave out this one's).
        for (int i = 0; i < 6; ++i)
            s->createForeignWindow(VELORIN_FOREIGN_WINDOW, {i * 300, i * 150, 400, 300, 0x203040u * (i + 1)});
        return s;
    }();
    return x;
}

double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_DisplayGrab1080p(benchmark::State& state) {
    auto* x = session();
    if (!x) return state.SkipWithError("Xvfb did not start");
    auto connection = screen::XConnection::open(x->name());
    screen::DisplayGrabber grabber(connection);
    screen::CursorImage cursor;
    auto pool = media::PixelBufferPool::create({.width = kWidth, .height = kHeight});
    for (auto _ : state) {
        auto buffer = pool->createPixelBuffer();
        auto image = grabber.grab({0, 0, kWidth, kHeight});
        if (!image || !screen::copyToBuffer(*image, *buffer)) return state.SkipWithError("grab failed");
        if (cursor.update(*connection)) cursor.drawInto(*buffer, 0, 0);
        benchmark::DoNotOptimize(buffer->baseAddress());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 4);
}
BENCHMARK(BM_DisplayGrab1080p)->Unit(benchmark::kMillisecond);

// A window of ours among the others, and what leaves it out of the whole screen.
struct OwnWindow {
    explicit OwnWindow(testing::XvfbSession& x)
        : x(x),
          window(x.createWindow({500, 300, 400, 300, 0xC02020u, "Mine", getpid()})),
          excluded(screen::XConnection::open(x.name()), {screen::currentApplication()}) {}
    ~OwnWindow() {
        XDestroyWindow(x.display(), window);
        XSync(x.display(), 0);
    }
    testing::XvfbSession& x;
    const Window window;
    ExcludedWindows excluded;
    const screen::Rect area{0, 0, kWidth, kHeight};
};

void BM_ExcludedWindowsLookup(benchmark::State& state) {
    auto* x = session();
    if (!x) return state.SkipWithError("Xvfb did not start");
    OwnWindow own(*x);
    for (auto _ : state) {
        if (!own.excluded.findIn(own.area)) return state.SkipWithError("our window was not found");
    }
}
BENCHMARK(BM_ExcludedWindowsLookup)->Unit(benchmark::kMicrosecond);

void BM_ExcludedWindowsAfterAMove(benchmark::State& state) {
    auto* x = session();
    if (!x) return state.SkipWithError("Xvfb did not start");
    OwnWindow own(*x);
    own.excluded.findIn(own.area);
    int step = 0;
    for (auto _ : state) {
        XMoveWindow(x->display(), own.window, 500 + (++step & 1), 300);
        XSync(x->display(), 0);
        const auto before = own.excluded.listings();
        while (own.excluded.listings() == before) own.excluded.findIn(own.area);
    }
}
BENCHMARK(BM_ExcludedWindowsAfterAMove)->Unit(benchmark::kMicrosecond);

struct Counter : ScreenCaptureDelegate {
    std::atomic<int> frames{0};
    void videoOutput(const media::SampleBufferRef&, uint32_t) override { ++frames; }
};

void BM_ScreenCaptureStream25fps(benchmark::State& state) {
    auto* x = session();
    if (!x) return state.SkipWithError("Xvfb did not start");
    for (auto _ : state) {
        auto counter = std::make_shared<Counter>();
        auto capture = ScreenCapture::create(x->name());
        capture->setDelegate(counter);
        capture->refreshAvailableContent();
        const double cpu0 = selfCpuSeconds(), server0 = cpuSecondsOf(x->serverPid());
        const auto t0 = std::chrono::steady_clock::now();
        capture->startCapture();
        while (counter->frames < kFrames) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        capture->stream->stopCapture();
        const double cpu = selfCpuSeconds() - cpu0, server = cpuSecondsOf(x->serverPid()) - server0;
        state.counters["fps"] = (kFrames - 1) / wall;
        state.counters["cpu_ms_per_frame"] = 1000 * cpu / kFrames;
        state.counters["server_cpu_ms_per_frame"] = 1000 * server / kFrames;
        state.SetIterationTime(wall);
    }
}
BENCHMARK(BM_ScreenCaptureStream25fps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FFmpegX11Grab25fps(benchmark::State& state) {
    auto* x = session();
    if (!x) return state.SkipWithError("Xvfb did not start");
    if (!testing::programExists("ffmpeg")) return state.SkipWithError("ffmpeg is not installed");
    for (auto _ : state) {
        const double server0 = cpuSecondsOf(x->serverPid());
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = testing::spawnProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate",
                                           "25", "-video_size", "1920x1080", "-i", x->name(), "-frames:v",
                                           std::to_string(kFrames), "-c:v", "rawvideo", "-f", "null", "-"});
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("ffmpeg failed");
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const double server = cpuSecondsOf(x->serverPid()) - server0;
        // Its wall time includes start-up, so its rate reads a little low.
        state.counters["fps"] = kFrames / wall;
        state.counters["cpu_ms_per_frame"] = 1000 * cpu / kFrames;
        state.counters["server_cpu_ms_per_frame"] = 1000 * server / kFrames;
        state.SetIterationTime(wall);
    }
}
BENCHMARK(BM_FFmpegX11Grab25fps)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
