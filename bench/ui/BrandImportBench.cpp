// SPDX-License-Identifier: GPL-3.0-or-later
// A large logo imported through the brand panel of the running application,
// as a person does it, on a private Xvfb with openbox: the navigation's brand
// entry, the import button, an 8000 x 8000 PNG typed into the file dialog,
// Return. The GUI thread's gaps are seen from outside, by the window
// manager's ping to the main window (tests/app/GuiThreadProbe.h), from the
// Return until the settings name the new copy and a second on, in which the
// overlay is laid out and the panel's thumbnail drawn.
//
// Counters: gui_gap_ms, the GUI thread's longest gap over all the imports
// (goal: under 100 ms, as for a background imported the same way; the check,
// the copy and the decoding run off the GUI thread); imported_ms, the time
// from the Return to the stored copy.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "core/ConfigDb.h"
#include "tests/app/GuiThreadProbe.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"
#include "bench/ui/RunningApp.h"

namespace velorin::bench {
namespace {

using testing::AppSession;
using namespace std::chrono_literals;

// A picture of 8000 x 8000 whose rows differ, so that it is not one colour
// that compresses to nothing.
bool writeLargeLogo(const std::string& path) {
    QImage logo(8000, 8000, QImage::Format_ARGB32);
    for (int y = 0; y < logo.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(logo.scanLine(y));
        for (int x = 0; x < logo.width(); ++x) row[x] = qRgba((x * 7) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF, 255);
    }
    return logo.save(QString::fromStdString(path), "PNG", 90);
}

unsigned long waitForNewWindow(const std::vector<unsigned long>& before) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (unsigned long id : appWindows())
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                std::this_thread::sleep_for(300ms);  // its first paint
                return id;
            }
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

void BM_ImportLargeLogoThroughTheBrandPanel(benchmark::State& state) {
    AppSession session;
    if (!AppSession::available() || !session.start()) {
        state.SkipWithError("no Xvfb with openbox");
        return;
    }
    // The application's own file dialog, typed into.
    unsetenv("QT_QPA_PLATFORMTHEME");
    const std::string logo = session.home() + "/large-logo.png";
    if (!writeLargeLogo(logo)) {
        state.SkipWithError("no 8000 x 8000 logo could be written");
        return;
    }
    auto app = session.launch({}, "brand-import.log");
    const unsigned long main = waitForMainWindow();
    if (main == 0 || !AppSession::move(main, 0, 0)) {
        state.SkipWithError("the main window did not come up");
        return;
    }
    testing::TopBar bar;
    for (int i = 0; i < 200 && bar.iconX < 0; ++i) {
        bar = testing::findTopBar(session.picture(main));
        if (bar.iconX < 0) std::this_thread::sleep_for(50ms);
    }
    if (bar.iconX < 0) {
        state.SkipWithError("no top bar found in the main window");
        return;
    }
    // The navigation's third entry opens the brand panel; its import button
    // lies under its title row.
    clickAt(main, testing::kNavigationX, testing::navigationY(bar, 2));
    std::this_thread::sleep_for(500ms);
    const QPoint importButton(testing::kToolColumnLeft + 8 + 92, bar.dividerY + 1 + 16 + 18 + 18 + 55);
    const std::string settings = session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3";

    double longestGapMs = 0;
    for (auto _ : state) {
        const auto before = appWindows();
        AppSession::movePointer(1590, 990);
        clickAt(main, importButton.x(), importButton.y());
        const unsigned long dialog = waitForNewWindow(before);
        if (dialog == 0) {
            state.SkipWithError("no file dialog");
            break;
        }
        AppSession::activate(dialog);
        AppSession::run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
        AppSession::run({"xdotool", "type", "--delay", "2", logo});
        const auto stored = ConfigDb(settings).query("BrandFilePath");

        testing::GuiThreadProbe probe;
        if (!probe.start(main)) {
            state.SkipWithError("no connection to the X server for the probe");
            break;
        }
        std::this_thread::sleep_for(100ms);
        const auto pressed = std::chrono::steady_clock::now();
        AppSession::key("Return");
        std::optional<std::chrono::steady_clock::time_point> imported;
        while (!imported && std::chrono::steady_clock::now() - pressed < 30s) {
            const auto now = ConfigDb(settings).query("BrandFilePath");
            if (now && now != stored && std::filesystem::exists(*now)) imported = std::chrono::steady_clock::now();
            else std::this_thread::sleep_for(20ms);
        }
        std::this_thread::sleep_for(1s);
        probe.stop();
        if (!imported) {
            state.SkipWithError("the logo was not imported");
            break;
        }
        const double importedMs = std::chrono::duration<double, std::milli>(*imported - pressed).count();
        longestGapMs = std::max(longestGapMs, probe.longestGapMs());
        state.counters["gui_gap_ms"] = longestGapMs;
        state.counters["imported_ms"] = importedMs;
        state.SetIterationTime(importedMs / 1000.0);
    }
    app->signal(SIGTERM);
    app->waitForExit(5s);
}
BENCHMARK(BM_ImportLargeLogoThroughTheBrandPanel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velorin::bench
