// SPDX-License-Identifier: GPL-3.0-or-later
// The application on a private Xvfb with openbox: the time from exec to its
// main window being mapped (goal: under 1.5 s), and the CPU the idle
// application uses, with no source and no output, over 10 s (goal: under 3 %
// of one core).
#include <benchmark/benchmark.h>

#include <QImage>

#include "bench/ProcessCpu.h"
#include "tests/app/AppSession.h"

namespace velorin::bench {
namespace {

using testing::AppProcess;
using testing::AppSession;
using namespace std::chrono_literals;

// Windows come and go while they are looked at: their errors are expected.
int ignoreXErrors(::Display*, XErrorEvent*) { return 0; }

// Whether a mapped top-level client of the window manager is titled `title`.
bool mappedWindowTitled(::Display* display, const std::string& title) {
    XSetErrorHandler(ignoreXErrors);
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", 0);
    Atom type;
    int format;
    unsigned long count = 0, rest;
    unsigned char* data = nullptr;
    XSync(display, 0);
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 1024, 0, XA_WINDOW, &type, &format, &count,
                           &rest, &data) != 0 ||
        !data)
        return false;
    bool found = false;
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, windows[i], &name) && name) {
            found = title == name && XGetWindowAttributes(display, windows[i], &attributes) &&
                    attributes.map_state == IsViewable;
            XFree(name);
        }
    }
    XFree(data);
    return found;
}

// Waits until the main window is mapped; answers the time since exec.
std::optional<std::chrono::steady_clock::duration> waitForMainWindow(AppSession& session, AppProcess& app) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (mappedWindowTitled(session.x().display(), "Velorin"))
            return std::chrono::steady_clock::now() - app.startedAt();
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

void BM_ExecToMappedMainWindow(benchmark::State& state) {
    AppSession session;
    if (!AppSession::available() || !session.start()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        auto app = session.launch({}, "start" + std::to_string(round++) + ".log");
        const auto took = waitForMainWindow(session, *app);
        if (!took) {
            state.SkipWithError("the main window did not come up");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*took).count());
        app->signal(SIGTERM);
        if (!app->waitForExit(5s)) {
            state.SkipWithError("the application did not end on SIGTERM");
            return;
        }
    }
}
BENCHMARK(BM_ExecToMappedMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleApplicationCpu(benchmark::State& state) {
    AppSession session;
    if (!AppSession::available() || !session.start()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    auto app = session.launch();
    if (!waitForMainWindow(session, *app)) {
        state.SkipWithError("the main window did not come up");
        return;
    }
    std::this_thread::sleep_for(2s);  // start-up work settles
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuMilliseconds(app->pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        percent = (cpuMilliseconds(app->pid()) - before) / wall * 100.0;
        state.SetIterationTime(wall / 1000.0);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
    app->signal(SIGTERM);
    app->waitForExit(5s);
}
BENCHMARK(BM_IdleApplicationCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace velorin::bench
