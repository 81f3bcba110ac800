// SPDX-License-Identifier: GPL-3.0-or-later
// A web link that no program can open, as the activity dialog's "Try it
// now" hands it on, on a private Xvfb with openbox: the desktop's opener is a
// stand-in that takes half a second and then finds no program, as xdg-open
// does on a machine without a browser. The GUI thread's gaps are seen from
// outside, by the window manager's ping (tests/app/GuiThreadProbe.h).
//
// Counters: gui_gap_ms, the GUI thread's longest gap from the click until the
// dialog says the link could not be opened and a quarter second on (goal:
// under 100 ms; it was the opener's whole run while the GUI thread waited
// for it); notice_ms, the time from the click to that notice.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "platform/desktop/Desktop.h"
#include "tests/app/GuiThreadProbe.h"
#include "ui/base/MainQueuePump.h"
#include "ui/shell/ActivityView.h"
#include "ui/widgets/QDButton.h"
// Last: it removes Xlib's macros.
#include "bench/ui/XvfbApplication.h"

namespace velorin::bench {
namespace {

void BM_LinkNoProgramCanOpen(benchmark::State& state) {
    if (!xvfbApplication("ui_open_link_bench")) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    ui::MainQueuePump pump;
    QTemporaryDir folder;
    const QString script = folder.filePath("xdg-open");
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no stand-in opener");
            return;
        }
        file.write("#!/bin/sh\nsleep 0.5\necho 'xdg-open: no method available' >&2\nexit 3\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const desktop::Programs saved = desktop::programs();
    desktop::setPrograms({folder.filePath("no-gdbus").toStdString(), script.toStdString()});
    for (auto _ : state) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ui::ActivityView;
        layout->addWidget(view);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 5000)) {
            state.SkipWithError("the dialog did not come up");
            break;
        }
        QTest::qWait(200);
        testing::GuiThreadProbe probe;
        probe.start(window.winId());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(view->button(), Qt::LeftButton);
        while (view->notice().isEmpty() && clock.elapsed() < 10'000) QTest::qWait(5);
        const qint64 noticeMs = view->notice().isEmpty() ? -1 : clock.elapsed();
        QTest::qWait(250);
        probe.stop();
        state.counters["gui_gap_ms"] = probe.longestGapMs();
        state.counters["notice_ms"] = double(noticeMs);
        if (noticeMs < 0) state.SkipWithError("the dialog did not say the link could not be opened");
        state.SetIterationTime(double(clock.elapsed()) / 1000.0);
    }
    desktop::setPrograms(saved);
}
BENCHMARK(BM_LinkNoProgramCanOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velorin::bench
