// SPDX-License-Identifier: GPL-3.0-or-later
// The window picker's refresh and the web page source's snapshots.
//
// PickerRefresh: a private Xvfb of 3840 x 2160 with twelve 1920 x 1080
// windows; each iteration makes a new picker model, refreshes it and waits
// until the display and every window have their thumbnail. Counters: the
// time until the last thumbnail (goal: under 1 s), the longest time the GUI
// thread did not come back to its event loop (goal: under 4 ms), seen by a
// 1 ms heartbeat timer, the GUI thread's CPU time within that longest gap
// (what of it was our work rather than a wait for a core), and the tile
// blocks made after the first pass: the models share one pool of tiles, as
// the picker's openings do, so from the second on none should be made.
// PickerRefreshBesideBusyProcesses: the same while two processes spin on
// the benchmark's cores (run it pinned to two cores), for how long the
// thumbnails take when the machine is busy.
//
// WebSnapshot/W/H: one snapshot of a loaded page (grab plus conversion to a
// BGRA buffer) on the GUI thread. Counters: the GUI thread's CPU time per
// snapshot and what 25 snapshots a second cost of one core (goal at 788 x
// 458: under 30 %).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/media/PixelBlockPool.h"
#include "tests/support/LoopbackHttpServer.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/SafariWebView.h"
#include "ui/base/AppGraphics.h"
#include "ui/pickers/models/AppScreenViewModel.h"
// Last: it removes Xlib's macros.
#include "tests/support/XvfbSession.h"

namespace velorin {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_pickers_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // The benchmark may run as root, where Chromium starts only unsandboxed.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        ui::prepareAppGraphics();
        return new QApplication(argc, argv);
    }();
    return *app;
}

ui::MainQueuePump& pump() {
    application();
    static auto* pump = new ui::MainQueuePump;
    return *pump;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The longest stretch between two turns of the GUI thread's event loop, and
// the thread's CPU time within it.
class GuiHeartbeat {
public:
    GuiHeartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double cpu = threadCpuMs();
            if (since_.isValid()) {
                const double gap = double(since_.nsecsElapsed()) / 1e6;
                if (gap > longestMs_) {
                    longestMs_ = gap;
                    cpuInLongestMs_ = cpu - cpuAtLastTurn_;
                }
            }
            cpuAtLastTurn_ = cpu;
            since_.start();
        });
        timer_.start();
    }
    double longestMs() const { return longestMs_; }
    double cpuInLongestMs() const { return cpuInLongestMs_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longestMs_ = 0, cpuInLongestMs_ = 0, cpuAtLastTurn_ = 0;
};

struct PickerScreen {
    testing::XvfbSession x;
    bool ready = false;
    PickerScreen() {
        if (!testing::XvfbSession::available() || !x.start(3840, 2160)) return;
        for (int i = 0; i < 12; ++i)
            x.createWindow({(i % 4) * 640, (i / 4) * 540, 1920, 1080, 0x102030u * uint32_t(i + 1), "App"});
        ready = true;
    }
};

void refreshPasses(benchmark::State& state) {
    pump();
    static PickerScreen screen;
    if (!screen.ready) {
        state.SkipWithError("no Xvfb");
        return;
    }
    double slowestMs = 0, longestGuiMs = 0, guiCpuInLongestMs = 0, totalMs = 0;
    int incomplete = 0;
    const auto tiles = std::make_shared<media::PixelBlockPool>();
    std::size_t tilesAfterFirstPass = 0;
    bool first = true;
    for (auto _ : state) {
        auto model = std::make_unique<ui::AppScreenViewModel>(screen.x.name(), tiles);
        GuiHeartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        model->refresh();
        auto shown = [&] {
            const auto& items = model->appScreenItems();
            return items.size() == 13 && std::all_of(items.begin(), items.end(), [](const AppScreenItemRef& item) {
                       return item->backgroundFrame() != nullptr;
                   });
        };
        // The GUI thread sleeps in its event loop between events, as in the
        // application (a loop that spun here would compete for a core with
        // the capture workers and the X server, and wait for one).
        while (!shown() && clock.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!shown()) {
            ++incomplete;
            int withPicture = 0;
            for (const auto& item : model->appScreenItems()) withPicture += item->backgroundFrame() != nullptr;
            fprintf(stderr, "incomplete pass: %zu items, %d with a picture\n", model->appScreenItems().size(),
                    withPicture);
        }
        totalMs += ms;
        slowestMs = std::max(slowestMs, ms);
        if (heartbeat.longestMs() > longestGuiMs) {
            longestGuiMs = heartbeat.longestMs();
            guiCpuInLongestMs = heartbeat.cpuInLongestMs();
        }
        state.SetIterationTime(ms / 1e3);
        model.reset();
        QTest::qWait(200);  // the display capturer winds down
        if (first) tilesAfterFirstPass = tiles->allocationCount();
        first = false;
    }
    state.counters["all_shown_ms_mean"] = totalMs / double(state.iterations());
    state.counters["all_shown_ms_max"] = slowestMs;
    state.counters["longest_gui_gap_ms"] = longestGuiMs;
    state.counters["gui_cpu_in_longest_gap_ms"] = guiCpuInLongestMs;
    state.counters["incomplete"] = incomplete;
    state.counters["tile_blocks_made_after_first_pass"] = double(tiles->allocationCount() - tilesAfterFirstPass);
}

void PickerRefresh(benchmark::State& state) { refreshPasses(state); }
BENCHMARK(PickerRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void PickerRefreshBesideBusyProcesses(benchmark::State& state) {
    // Two shells in an endless loop, on the cores this process may use.
    pid_t busy[2];
    for (pid_t& pid : busy) pid = testing::spawnProgram({"sh", "-c", "while :; do :; done"});
    refreshPasses(state);
    for (pid_t& pid : busy) testing::stopProgram(pid);
}
BENCHMARK(PickerRefreshBesideBusyProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

std::string patternedPage() {
    // Text and gradients, so the page is not one flat colour.
    std::string html =
        "<html><head><title>Bench</title></head><body style=\"margin:0;font:16px sans-serif;"
        "background:linear-gradient(90deg,#15AFEB,#1F2026)\">";
    for (int i = 0; i < 40; ++i) html += "<p>Velorin web background line " + std::to_string(i) + "</p>";
    return html + "</body></html>";
}

void WebSnapshot(benchmark::State& state) {
    pump();
    static test::LoopbackHttpServer server(404, "missing");
    server.setAnswer("/page", test::LoopbackHttpServer::page(patternedPage()));
    int buffers = 0;
    auto model = std::make_shared<ui::WebViewModel>(server.baseUrl() + "/page");
    ui::SafariWebView view([&](const media::PixelBufferRef&) { ++buffers; }, model);
    view.resize(int(state.range(0)), int(state.range(1)));
    view.show();
    (void)QTest::qWaitForWindowExposed(&view, 5000);
    QElapsedTimer clock;
    clock.start();
    while (!model->didFinishLoading() && clock.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!model->didFinishLoading()) {
        state.SkipWithError("the page did not load");
        return;
    }
    QTest::qWait(300);  // its first paint
    const double cpuBefore = threadCpuMs();
    for (auto _ : state) view.bridge()->snapshotFrame();
    const double cpuMs = (threadCpuMs() - cpuBefore) / double(state.iterations());
    state.counters["gui_cpu_ms_per_snapshot"] = cpuMs;
    state.counters["core_percent_at_25_per_s"] = cpuMs * 25.0 / 10.0;
    state.counters["buffers_per_snapshot"] = double(buffers) / double(state.iterations());
}
BENCHMARK(WebSnapshot)->Args({788, 458})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace velorin
