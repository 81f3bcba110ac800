// SPDX-License-Identifier: GPL-3.0-or-later
// The first web page of a process, on a private Xvfb with openbox, with the
// application's graphics: a window of the main window's size, the web page
// dialog shown over it (which starts the web engine after its first frame,
// as in the application), then the web page source of a loopback page put
// into the window as the preview puts it. The GUI thread's gaps are seen from
// outside, by the window manager's ping (tests/app/GuiThreadProbe.h).
//
// Counters: first_page_gap_ms, the GUI thread's longest gap from adding the
// source until its first snapshot of the page and half a second on (goal:
// under 100 ms, a frame or two); dialog_gap_ms, the longest gap while the
// dialog opens and the engine starts; page_ms, the time from adding the
// source to that snapshot; window_made_anew, 1 when the window's X window
// changed (it must not).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

#include "tests/app/GuiThreadProbe.h"
#include "tests/support/LoopbackHttpServer.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/SafariWebView.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
// Last: it removes Xlib's macros.
#include "bench/ui/XvfbApplication.h"

namespace velorin::bench {
namespace {

using testing::GuiThreadProbe;

constexpr QRgb kPageColour = 0xFF20D0A0;

// The X server and the application, made once for the program.
QApplication* application() {
    // The benchmark may run as root, where Chromium starts only unsandboxed.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // The web page dialog starts the engine, as in the application.
    ui::WebBrowserBackgroundView::setStartsWebEngine(true);
    return xvfbApplication("ui_web_page_bench");
}

// Runs the GUI thread's loop for `ms`, pinging `window` meanwhile; the
// longest gap seen.
double longestGapWhile(QWidget& window, int ms, const std::function<void()>& act) {
    GuiThreadProbe probe;
    if (!probe.start(window.winId())) return -1;
    act();
    QTest::qWait(ms);
    probe.stop();
    return probe.longestGapMs();
}

void BM_FirstWebPage(benchmark::State& state) {
    if (!application()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    ui::MainQueuePump pump;
    test::LoopbackHttpServer server(404, "missing");
    server.setAnswer("/page", test::LoopbackHttpServer::page(
                                  "<html><body style=\"margin:0;background:#20D0A0\"></body></html>"));
    for (auto _ : state) {
        // The main window's size, a plain raster window with a canvas in it.
        QWidget window;
        window.resize(1074, 652);
        auto* canvas = new QWidget(&window);
        canvas->setGeometry(276, 102, 788, 430);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 5000)) {
            state.SkipWithError("the window did not come up");
            return;
        }
        QTest::qWait(200);
        const WId before = window.winId();

        auto dialog = std::make_unique<ui::WebBrowserBackgroundView>();
        const double dialogGap = longestGapWhile(window, 1500, [&] { dialog->show(); });
        dialog.reset();
        QTest::qWait(200);

        // The source, as the preview adds it; pings follow the window if Qt
        // makes it anew.
        GuiThreadProbe probe;
        probe.start(window.winId());
        QElapsedTimer clock;
        clock.start();
        qint64 pageMs = -1;
        auto model = std::make_shared<ui::WebViewModel>(server.baseUrl() + "/page");
        auto* source = new ui::SafariWebView(
            [&](const media::PixelBufferRef& buffer) {
                if (pageMs >= 0 || !buffer) return;
                // The middle pixel: B, G, R, A.
                const uint8_t* pixel =
                    buffer->baseAddress() + buffer->bytesPerRow() * (buffer->height() / 2) + 4 * (buffer->width() / 2);
                if (pixel[0] == qBlue(kPageColour) && pixel[1] == qGreen(kPageColour) && pixel[2] == qRed(kPageColour))
                    pageMs = clock.elapsed();
            },
            model, canvas);
        source->setGeometry(canvas->rect());
        source->show();
        while (pageMs < 0 && clock.elapsed() < 15'000) {
            QTest::qWait(10);
            source->updateView();
            if (window.winId() != before) probe.follow(window.winId());
        }
        QTest::qWait(500);
        probe.stop();
        state.counters["first_page_gap_ms"] = probe.longestGapMs();
        state.counters["dialog_gap_ms"] = dialogGap;
        state.counters["page_ms"] = double(pageMs);
        state.counters["window_made_anew"] = window.winId() != before ? 1 : 0;
        if (pageMs < 0) state.SkipWithError("the page did not reach a snapshot");
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
    }
}
// Once: only the first web page of a process starts the engine and the window.
BENCHMARK(BM_FirstWebPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velorin::bench
