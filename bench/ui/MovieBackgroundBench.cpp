// SPDX-License-Identifier: GPL-3.0-or-later
// A 3840 x 2160 movie at 30 pictures a second as the background of the
// running application, chosen as a person does it (the background panel's
// Add Background > Local file, the path typed into the file dialog), with the
// application on one core of its own and the X server beside it: far more
// than that core can decode, convert and compose at the movie's pace. For a
// minute after the movie first shows, once a second: the application's
// resident memory, and whether the preview's picture changed since the
// second before.
//
// Counters: rss_shown_mb, the resident memory once the movie shows;
// rss_first_mb, the same 5 s on, where the minute starts; rss_growth_mb, the highest less the lowest over the minute (goal: under
// 100 MB, the decoded pictures waiting for the composition kept bounded);
// rss_late_growth_mb, the second half-minute's highest less the first's (no
// trend: about 0); rss_max_mb; moving_seconds, the seconds of the minute in which the preview
// showed a new picture (goal: most of them, the movie shown at the pace the
// core gives); cpu_share, the application's share of its core.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QImage>

#include <fstream>

#include "bench/ProcessCpu.h"
#include "tests/support/MovieMaker.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"
#include "bench/ui/RunningApp.h"

namespace velorin::bench {
namespace {

using testing::AppSession;
using namespace std::chrono_literals;

// Resident memory of `pid` in MB; 0 when it cannot be read.
double residentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A window of the application that was not there `before`, once it shows
// `ready`; 0 when none came within `timeout`.
unsigned long waitForNewWindow(AppSession& session, const std::vector<unsigned long>& before,
                               const std::function<bool(const QImage&)>& ready, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (unsigned long id : appWindows())
            if (std::find(before.begin(), before.end(), id) == before.end() && ready(session.picture(id))) return id;
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

// Where the preview's picture lies in the main window: right of the tool
// column, between the toolbar and the scenes strip.
QRect previewArea(const QImage& main, const testing::TopBar& bar) {
    const int top = bar.dividerY + 60;
    return QRect(testing::kToolColumnRight + 20, top, main.width() - testing::kToolColumnRight - 40,
                 main.height() - 140 - top);
}

void BM_4KMovieBackgroundOnOneCore(benchmark::State& state) {
    AppSession session;
    if (!AppSession::available() || !session.start()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    unsetenv("QT_QPA_PLATFORMTHEME");
    const std::string movie = session.home() + "/4k-30.mp4";
    if (!test::makeMovie(movie, {.width = 3840, .height = 2160, .seconds = 8, .rate = 30, .moving = true})) {
        state.SkipWithError("no 4K movie could be made");
        return;
    }
    // The application, and the threads it makes, on one core: the first one
    // this program may use.
    cpu_set_t mine;
    sched_getaffinity(0, sizeof(mine), &mine);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &mine)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof(one), &one);
    auto app = session.launch({}, "movie-background.log");
    sched_setaffinity(0, sizeof(mine), &mine);

    const unsigned long main = waitForMainWindow(30s);
    if (main == 0 || !AppSession::move(main, 0, 0)) {
        state.SkipWithError("the main window did not come up");
        return;
    }
    testing::TopBar bar;
    QPoint add(-1, -1);
    for (int i = 0; i < 400 && (bar.iconX < 0 || add.x() < 0); ++i) {
        const QImage picture = session.picture(main);
        bar = testing::findTopBar(picture);
        add = testing::addButtonCentre(picture);
        if (bar.iconX < 0 || add.x() < 0) std::this_thread::sleep_for(50ms);
    }
    if (bar.iconX < 0 || add.x() < 0) {
        state.SkipWithError("no top bar or add button in the main window");
        return;
    }
    // Add Background, its first entry (Local file), the path, Return.
    AppSession::movePointer(1590, 990);
    auto before = appWindows();
    clickAt(main, add.x(), add.y());
    std::vector<std::pair<int, int>> rows;
    const unsigned long menu = waitForNewWindow(
        session, before, [&](const QImage& p) { return (rows = testing::entryRows(p)).size() == testing::addEntries; },
        10s);
    if (menu == 0) {
        state.SkipWithError("the add menu did not open");
        return;
    }
    before = appWindows();
    clickAt(menu, 30, (rows[testing::localMedia].first + rows[testing::localMedia].second) / 2);
    const unsigned long dialog = waitForNewWindow(
        session, before, [](const QImage& p) { return p.width() > 300; }, 20s);
    if (dialog == 0) {
        state.SkipWithError("no file dialog");
        return;
    }
    std::this_thread::sleep_for(1s);
    AppSession::activate(dialog);
    AppSession::run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    AppSession::run({"xdotool", "type", "--delay", "2", movie});
    AppSession::key("Return");
    AppSession::movePointer(1590, 990);

    // The movie shows: the preview changes between two looks a second apart.
    const QRect area = previewArea(session.picture(main), bar);
    QImage last = session.picture(main).copy(area);
    bool showing = false;
    for (int i = 0; i < 60 && !showing; ++i) {
        std::this_thread::sleep_for(1s);
        const QImage now = session.picture(main).copy(area);
        showing = !now.isNull() && now != last;
        last = now;
    }
    if (!showing) {
        state.SkipWithError("the movie never showed in the preview");
        return;
    }

    // The minute starts a few seconds into the movie, once the decoder, the
    // composition and the preview each hold the pictures they work on.
    const double shown = residentMb(app->pid());
    std::this_thread::sleep_for(5s);
    for (auto _ : state) {
        const double cpuBefore = cpuMilliseconds(app->pid());
        const auto start = std::chrono::steady_clock::now();
        const double first = residentMb(app->pid());
        double lowest = first, highest = first;
        std::vector<double> series{first};
        int moving = 0;
        for (int second = 0; second < 60 && app->running(); ++second) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second + 1));
            const double rss = residentMb(app->pid());
            series.push_back(rss);
            lowest = std::min(lowest, rss);
            highest = std::max(highest, rss);
            const QImage now = session.picture(main).copy(area);
            moving += now != last;
            last = now;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["rss_shown_mb"] = shown;
        state.counters["rss_first_mb"] = first;
        state.counters["rss_max_mb"] = highest;
        state.counters["rss_growth_mb"] = highest - lowest;
        // The second half's highest less the first half's: what still comes.
        const auto half = series.begin() + static_cast<long>(series.size() / 2);
        state.counters["rss_late_growth_mb"] =
            *std::max_element(half, series.end()) - *std::max_element(series.begin(), half);
        std::ostringstream trace;
        for (const double rss : series) trace << ' ' << static_cast<int>(rss);
        std::fprintf(stderr, "resident MB each second:%s\n", trace.str().c_str());
        state.counters["moving_seconds"] = moving;
        state.counters["cpu_share"] = (cpuMilliseconds(app->pid()) - cpuBefore) / 1000.0 / seconds;
    }
    if (!app->running()) state.SkipWithError("the application ended during the minute");
    app->signal(SIGTERM);
    app->waitForExit(10s);
}
BENCHMARK(BM_4KMovieBackgroundOnOneCore)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace velorin::bench
