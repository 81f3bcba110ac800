// SPDX-License-Identifier: GPL-3.0-or-later
// The first web page of a process as a person adds it, on a private Xvfb with
// openbox, with the application's graphics: a window of the main window's
// size with the preview's canvas in it; the web page dialog opened over it,
// an address typed into its field a key at a time, Add pressed; the page
// then put into the canvas as the preview puts it (a WebPageLayer, whose page
// runs in the web page's program of this build), until its first picture.
// The GUI thread's gaps are seen from outside, by the window manager's ping
// every few milliseconds (tests/app/GuiThreadProbe.h). Run it pinned to two
// cores (taskset -c 0,1) for the figure that counts.
//
// Counters: longest_gap_ms, the GUI thread's longest gap over the whole path
// (goal: under 100 ms); dialog_gap_ms, typing_gap_ms and page_gap_ms, the
// longest gap while the dialog opens (and half a second after), while the
// address is typed, and from Add until the page's first picture and half a
// second on; picture_ms, the time from Add to that picture; window_made_anew,
// 1 when the window's X window changed (it must not). gui_cpu_ms is the GUI
// thread's own CPU time over the whole path: on a machine whose other work
// takes the same cores, a gap far longer than that is a wait for a core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "BuildPaths.h"
#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/app/GuiThreadProbe.h"
#include "tests/support/LoopbackHttpServer.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/AddressField.h"
#include "ui/pickers/WebBrowserBackgroundView.h"
#include "ui/pickers/WebPageLayer.h"
#include "ui/widgets/NSFTextField.h"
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
    setenv("VELORIN_WEBPAGE_PROGRAM", VELORIN_WEBPAGE_PROGRAM_PATH, 1);
    return xvfbApplication("ui_web_page_bench");
}

// The preview's dark ground.
class Canvas : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x14, 0x14, 0x16)); }
};

// The calling thread's CPU time so far.
double threadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Pings `window` from construction to stop(); the longest gap.
class Phase {
public:
    explicit Phase(QWidget& window) : window_(window) { started_ = probe_.start(window.winId()); }
    double stop() {
        probe_.stop();
        return started_ ? probe_.longestGapMs() : -1;
    }
    void follow() { probe_.follow(window_.winId()); }

private:
    QWidget& window_;
    GuiThreadProbe probe_;
    bool started_ = false;
};

bool showsPage(const media::PixelBufferRef& buffer) {
    if (!buffer) return false;
    media::PixelBufferLock lock(buffer, media::PixelBuffer::readOnly);
    // The middle pixel: B, G, R, A.
    const uint8_t* pixel = buffer->baseAddress() + buffer->bytesPerRow() * (buffer->height() / 2) + 4 * (buffer->width() / 2);
    return pixel[0] == qBlue(kPageColour) && pixel[1] == qGreen(kPageColour) && pixel[2] == qRed(kPageColour);
}

void BM_FirstWebPageAsAPersonAddsIt(benchmark::State& state) {
    if (!application()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    ui::MainQueuePump pump;
    test::LoopbackHttpServer server(404, "missing");
    server.setAnswer("/page", test::LoopbackHttpServer::page(
                                  "<html><body style=\"margin:0;background:#20D0A0\"></body></html>"));
    for (auto _ : state) {
        // The main window's size, a plain raster window with the canvas in it.
        QWidget window;
        window.resize(1074, 652);
        auto* canvas = new Canvas(&window);
        canvas->setGeometry(276, 102, 788, 430);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 5000)) {
            state.SkipWithError("the window did not come up");
            return;
        }
        QTest::qWait(200);
        const WId before = window.winId();

        // The page the panel would take: the address the dialog posts.
        std::string added;
        auto observer = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::addBackground, dispatch::Queue::main(), [&](const notify::Notification& note) {
                if (const auto* item = std::any_cast<BackgroundItemRef>(&note.object); item && *item && (*item)->url)
                    added = *(*item)->url;
            });

        const double cpuBefore = threadCpuMs();
        Phase opening(window);
        auto dialog = std::make_unique<ui::WebBrowserBackgroundView>();
        dialog->show();
        (void)QTest::qWaitForWindowExposed(dialog.get(), 5000);
        QTest::qWait(500);
        const double dialogGap = opening.stop();

        Phase typing(window);
        auto* field = dialog->addressField()->field();
        dialog->activateWindow();
        field->setFocus();
        for (const QChar c : QString::fromStdString(server.baseUrl() + "/page")) {
            QTest::keyClicks(field, QString(c));
            QTest::qWait(20);
        }
        const double typingGap = typing.stop();

        Phase adding(window);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton, {}, QPoint(55, 14));
        ui::WebPageLayer* layer = nullptr;
        qint64 pictureMs = -1;
        while (pictureMs < 0 && clock.elapsed() < 20'000) {
            QTest::qWait(10);
            if (!layer && !added.empty()) {
                // As the preview puts a web background under its overlay.
                layer = new ui::WebPageLayer({}, std::make_shared<ui::WebViewModel>(added), canvas);
                layer->setGeometry(canvas->rect());
                layer->lower();
                layer->show();
            }
            if (!layer) continue;
            // Camera frames update the page's layer, as the controller does.
            layer->updateView();
            if (showsPage(layer->picture())) pictureMs = clock.elapsed();
            if (window.winId() != before) adding.follow();
        }
        QTest::qWait(500);
        const double pageGap = adding.stop();
        notify::NotificationCenter::defaultCenter().removeObserver(observer);

        state.counters["gui_cpu_ms"] = threadCpuMs() - cpuBefore;
        state.counters["longest_gap_ms"] = std::max({dialogGap, typingGap, pageGap});
        state.counters["dialog_gap_ms"] = dialogGap;
        state.counters["typing_gap_ms"] = typingGap;
        state.counters["page_gap_ms"] = pageGap;
        state.counters["picture_ms"] = double(pictureMs);
        state.counters["window_made_anew"] = window.winId() != before ? 1 : 0;
        if (dialog->isVisible()) state.SkipWithError("the dialog did not close on Add");
        if (pictureMs < 0) state.SkipWithError("the page did not reach a picture");
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
    }
}
// Once: only the first web page of a process starts the engine.
BENCHMARK(BM_FirstWebPageAsAPersonAddsIt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velorin::bench
