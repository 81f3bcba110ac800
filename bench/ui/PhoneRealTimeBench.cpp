// SPDX-License-Identifier: GPL-3.0-or-later
// A phone's road to a call program through the running application, with
// Blur on: the application under a private Xvfb with openbox (its window,
// the X server's work and the preview's painting included), the test phone
// on loopback taking 30 pictures a second at its own pace and sending each
// over its link as soon as the link takes it (a loop of 300 stamped pictures
// with a key frame every 60), and a reader of "Velorin IO" through the Camera
// Plug-in's GStreamer element. Run it under `taskset -c` with the cores to
// confine it to: the application, its camera extension, the X server, the
// phone and the reader share them, as on a computer of that many cores.
// With `load` 1, a process of its own spins beside them all the time
// measured: one core's worth of other work, as a person runs beside a call.
//
// Measured over 30 s after Blur went on and 5 s of warm-up. Counters:
// median_ms, p99_ms and max_ms, the delay of each picture from when the
// phone took it to the first camera frame that shows it; slope_ms_per_s, how
// that delay moves over the 30 s (a line fitted through the delays: 0 for a
// delay that does not grow; the goal is a p99 under 500 ms and no growth);
// camera_fps, the phone's pictures shown at the camera a second (the
// composition takes at most 25 of the 30); sends_per_s, the phone's sends a
// second (30 while the link takes them as they come); decoder_core_pct, the
// share of one core the application's H.264 decoder thread had; app_cpu_pct,
// the application's CPU (of one core); notice, 1 when the preview said the
// computer cannot keep up at the end of the run; drop_stretches, how often
// the decoder fell behind the phone and dropped up to a picture it can start
// from (over the whole run).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessCpu.h"
#include "tests/app/PhoneToCamera.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::bench {
namespace {

using testing::AppSession;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 30;
constexpr int kLoop = 300;        // ten seconds of pictures, sent over and over
constexpr int kKeyInterval = 60;  // a key frame every two seconds
constexpr auto kWarmUp = 5s;
constexpr auto kMeasured = 30s;
constexpr uint16_t kDataPort = 26684;

const std::vector<testing::PhonePicture>& loopOf(int width, int height) {
    static std::map<std::pair<int, int>, std::vector<testing::PhonePicture>> made;
    auto& pictures = made[{width, height}];
    if (pictures.empty()) {
        testing::H264StreamMaker::Options options;
        options.width = width;
        options.height = height;
        options.fps = kFps;
        options.keyInterval = kKeyInterval;
        options.stampIndex = true;
        pictures = testing::encodePhonePictures(options, kLoop);
    }
    return pictures;
}

unsigned long waitForMainWindow() {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        for (unsigned long id : AppSession::windows(testing::kMain))
            if (AppSession::geometry(id).width >= 1000) return id;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

bool clickAt(unsigned long window, QPoint at) {
    const auto g = AppSession::geometry(window);
    return AppSession::click(g.x + at.x(), g.y + at.y());
}

// A process that spins until it is ended: one core's worth of other work.
class Spinner {
public:
    Spinner() {
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) __asm__ volatile("");  // spins, never optimised away
        }
    }
    ~Spinner() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// How often `log` holds `fragment`.
int countOf(const std::string& log, const std::string& fragment) {
    int count = 0;
    for (auto at = log.find(fragment); at != std::string::npos; at = log.find(fragment, at + fragment.size())) ++count;
    return count;
}

// The notice that the computer cannot keep up: its warning stripe (the
// palette's WarningText) in the preview.
bool showsNotice(const QImage& main) {
    return testing::pixelsNear(main, qRgb(0xFF, 0x21, 0x49), 16, main.rect()) > 100;
}

void BM_PhoneToCameraWithBlur(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const bool load = state.range(2) != 0;
    AppSession session;
    if (!AppSession::available() || !session.start()) return state.SkipWithError("no Xvfb with openbox");
    const testing::ScopedVariable plugins = testing::PluginFrameWatcher::privatePluginFolder(session.home());
    const auto& pictures = loopOf(width, height);
    auto app = session.launch({}, "realtime.log");
    const unsigned long main = waitForMainWindow();
    if (main == 0 || !AppSession::move(main, 0, 0)) return state.SkipWithError("the main window did not come up");
    for (int i = 0; i < 200 && !AppSession::bindsUdpPort(app->pid(), testing::kDiscoveryPort); ++i)
        std::this_thread::sleep_for(50ms);

    testing::PacedPhone phone(pictures, kFps);
    if (!phone.connect(testing::kDiscoveryPort, kDataPort)) return state.SkipWithError("the phone was not admitted");
    phone.start();
    testing::PhoneToCamera road(phone);
    if (!road.open()) return state.SkipWithError("the camera reader did not start");
    if (!test::eventually([&] { return road.camera().framesSince({}, true) > 0; }, 20s))
        return state.SkipWithError("the camera does not show the phone");

    QPoint blur(-1, -1);
    for (int i = 0; i < 100 && blur.x() < 0; ++i) {
        blur = testing::blurCell(session.picture(main));
        if (blur.x() < 0) std::this_thread::sleep_for(100ms);
    }
    if (blur.x() < 0 || !clickAt(main, blur)) return state.SkipWithError("no Blur cell in the Effects grid");
    AppSession::movePointer(1590, 990);
    if (!app->waitForLog("AI convolutions", 20s)) return state.SkipWithError("Blur did not come on");
    std::this_thread::sleep_for(kWarmUp);

    for (auto _ : state) {
        std::unique_ptr<Spinner> spinner;
        if (load) spinner = std::make_unique<Spinner>();
        const double decoderBefore = threadsCpuMilliseconds(app->pid(), "h264-decode");
        const double appBefore = cpuMilliseconds(app->pid());
        const auto from = Clock::now();
        std::this_thread::sleep_for(kMeasured);
        const auto to = Clock::now();
        const double seconds = std::chrono::duration<double>(to - from).count();
        const double decoder = threadsCpuMilliseconds(app->pid(), "h264-decode") - decoderBefore;
        const double appCpu = cpuMilliseconds(app->pid()) - appBefore;
        const bool notice = showsNotice(session.picture(main));
        session.screenshot(main, "bench_phone_realtime_" + std::to_string(width) + (load ? "_load" : ""));
        spinner.reset();
        // The pictures taken last are still on their way.
        std::this_thread::sleep_for(2s);
        const auto figures = road.figures(from, to);
        if (figures.delays.empty()) return state.SkipWithError("no picture reached the camera");
        state.counters["median_ms"] = figures.medianMs;
        state.counters["p99_ms"] = figures.p99Ms;
        state.counters["max_ms"] = figures.maxMs;
        state.counters["slope_ms_per_s"] = figures.slopeMsPerSecond;
        state.counters["camera_fps"] = figures.shownPerSecond;
        state.counters["sends_per_s"] = figures.sendsPerSecond;
        state.counters["decoder_core_pct"] = 100 * decoder / 1000 / seconds;
        state.counters["app_cpu_pct"] = 100 * appCpu / 1000 / seconds;
        state.counters["notice"] = notice ? 1 : 0;
        state.counters["drop_stretches"] = countOf(app->log(), "ms behind the phone");
        state.SetIterationTime(seconds);
    }
    phone.stop();
    const pid_t extension = testing::extensionPid(*app);
    app->signal(SIGTERM);
    app->waitForExit(10s);
    if (extension > 0 && ::kill(extension, SIGTERM) == 0) testing::waitGone(extension, 5s);
}

BENCHMARK(BM_PhoneToCameraWithBlur)
    ->ArgNames({"width", "height", "load"})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velorin::bench
