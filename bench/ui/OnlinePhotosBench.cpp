// SPDX-License-Identifier: GPL-3.0-or-later
// The online photos window offscreen against a loopback photo service that
// answers 30 results, each preview after 50 ms.
//
// Reported, from the moment the reply is listed:
//   first_paint_ms    every preview on screen painted (goal 400 ms)
//   first_stall_ms    the longest lateness of a 1 ms probe timer on the GUI thread meanwhile, the worst
//                     of the iterations (goal 8 ms)
//   first_busy_ms     the most CPU time the GUI thread spent between two probe ticks, the worst of the
//                     iterations: the longest task's own work, whatever else the machine runs
// and for a second window of the same search, whose previews come from disk:
//   second_paint_ms   every preview on screen painted (goal 100 ms)
//   second_requests   previews asked of the service again (goal 0)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTimer>

#include <ctime>

#include <nlohmann/json.hpp>

#include "bench/ui/OffscreenApplication.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageFile.h"
#include "tests/support/LoopbackRouteServer.h"
#include "tests/support/TempHome.h"
#include "ui/pickers/PhotoGrid.h"
#include "ui/pickers/RemoteThumbnails.h"
#include "ui/pickers/WebBackgroundView.h"

namespace velorin {
namespace {

constexpr int kPhotos = 30;

QApplication& application() {
    QApplication& app = bench::offscreenApplication("ui_online_bench");
    dispatch::setMainThread();
    dispatch::setMainQueueWakeup([] {
        QMetaObject::invokeMethod(qApp, [] { dispatch::drainMainQueue(); }, Qt::QueuedConnection);
    });
    return app;
}

std::string preview() {
    auto image = imaging::Image::create(400, 267, imaging::ImageLayout::bgra, imaging::AlphaMode::straight);
    const auto& pixels = image->pixels();
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            uint8_t* p = pixels.row(y) + x * 4;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 128;
            p[3] = 255;
        }
    const auto bytes = imaging::encodeImage(pixels, imaging::ImageFileFormat::jpeg);
    return {bytes.begin(), bytes.end()};
}

std::string reply(const test::LoopbackRouteServer& server) {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < kPhotos; ++i)
        results.push_back({{"urls", {{"thumb", server.url("/thumb/" + std::to_string(i))}, {"raw", server.url("/raw")}}},
                           {"user", {{"username", "u" + std::to_string(i)}, {"links", {{"html", "https://x"}}}}}});
    return nlohmann::json{{"results", results}}.dump();
}

std::size_t previewRequests(const test::LoopbackRouteServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.rfind("/thumb/", 0) == 0;
    return n;
}

struct Opening {
    double paintMs = 0;
    double stallMs = 0;
    double busyMs = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Opens a window, waits for the reply, then for every preview on screen.
Opening open(test::LoopbackRouteServer& server, QApplication& app) {
    ui::WebBackgroundView view;
    view.model().setServiceSource([&] { return ui::PhotoService{server.baseUrl(), "BenchKey_0123456789"}; });
    view.resize(712, 535);
    view.show();
    while (view.model().bgItems().size() < kPhotos) app.processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer clock;
    clock.start();
    qint64 lastProbe = clock.elapsed();
    double lastCpu = threadCpuMs();
    double stall = 0, busy = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = threadCpuMs();
        stall = std::max(stall, double(now - lastProbe - 1));
        busy = std::max(busy, cpu - lastCpu);
        lastProbe = now;
        lastCpu = cpu;
    });
    probe.start();
    const QRect visible(0, 0, ui::PhotoGrid::kWidth, view.scrollArea()->viewport()->height());
    auto* grid = view.grid();
    const auto allShown = [&] {
        for (int i = 0; i < kPhotos; ++i) {
            if (!grid->cellRect(i).intersects(visible)) continue;
            if (view.thumbnails().image(server.url("/thumb/" + std::to_string(i)), {176, 104}).isNull()) return false;
        }
        return true;
    };
    while (!allShown() && clock.elapsed() < 10000) app.processEvents(QEventLoop::AllEvents, 5);
    grid->repaint();
    Opening result{double(clock.elapsed()), stall, busy};
    while (!view.thumbnails().idle()) app.processEvents(QEventLoop::AllEvents, 5);
    return result;
}

void BM_OnlinePhotos(benchmark::State& state) {
    QApplication& app = application();
    const std::string picture = preview();
    double first = 0, firstStall = 0, firstBusy = 0, second = 0, again = 0;
    for (auto _ : state) {
        test::TempHome home;
        test::LoopbackRouteServer server;
        server.answer("/search/photos", {200, reply(server)});
        for (int i = 0; i < kPhotos; ++i) {
            test::LoopbackRouteServer::Answer answer{200, picture, "image/jpeg"};
            answer.delay = std::chrono::milliseconds(50);
            server.answer("/thumb/" + std::to_string(i), answer);
        }
        const Opening one = open(server, app);
        const std::size_t asked = previewRequests(server);
        const Opening two = open(server, app);
        first = one.paintMs;
        firstStall = std::max(firstStall, one.stallMs);
        firstBusy = std::max(firstBusy, one.busyMs);
        second = two.paintMs;
        again = double(previewRequests(server) - asked);
    }
    state.counters["first_paint_ms"] = first;
    state.counters["first_stall_ms"] = firstStall;
    state.counters["first_busy_ms"] = firstBusy;
    state.counters["second_paint_ms"] = second;
    state.counters["second_requests"] = again;
}
BENCHMARK(BM_OnlinePhotos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velorin
