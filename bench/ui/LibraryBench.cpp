// SPDX-License-Identifier: GPL-3.0-or-later
// The media library with 1,000 items, offscreen in a 1280 x 800 main window:
// 100 recordings (H.264 1280 x 720, 2 s, a moving pattern) and 900 snapshots
// (1920 x 1080, half PNG, half JPEG).
//
// Reported, from the moment the library is shown:
//   first_screen_s  the first screen painted with every one of its thumbnails (goal 1.0 s)
//   totals_s        the totals published (goal 4 s)
//   load_stall_ms   the longest lateness of a 1 ms probe timer on the GUI thread during the load (goal 16 ms)
// then a scroll of one screen a second to the end:
//   scroll_stall_ms the probe's longest lateness during the scroll (goal 16 ms)
//   scroll_step_ms  the longest scroll step's own work on the GUI thread (CPU time): the scroll and the new screen's paint
//   cells_missing   cells on screen for 300 ms without their thumbnail (goal 0)
// and clean_all_ms, the time of cleaning out the whole list.
//
// The files are made once under the build tree and hard-linked into a fresh
// home for each run, so cleaning out a run's library leaves them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ui/OffscreenApplication.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "platform/avfoundation/FirstFrame.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/MovieMaker.h"
#include "tests/support/TempHome.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/library/LibraryGrid.h"
#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/LibraryView.h"
#include "ui/base/MainQueuePump.h"
#include "ui/widgets/ThumbnailDecoder.h"
#include "ui/widgets/ThumbnailLoader.h"
#include "BuildPaths.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr int kRecordings = 100;
constexpr int kSnapshots = 900;

QApplication& application() {
    QApplication& app = bench::offscreenApplication("ui_library_bench");
    // The main queue runs from Qt's loop, as in the application.
    static ui::MainQueuePump* pump = new ui::MainQueuePump;
    (void)pump;
    return app;
}

// The files every run links to: one movie and a few pictures of each kind.
const fs::path& fixture() {
    static const fs::path folder = [] {
        const fs::path dir = fs::path(VELORIN_BINARY_DIR) / "bench-fixtures" / "library";
        const fs::path movie = dir / "recording.mp4";
        if (!fs::exists(movie)) {
            fs::create_directories(dir);
            test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=2", "-c:v", "libx264", "-preset", "veryfast",
                             "-pix_fmt", "yuv420p", "-movflags", "+faststart", (dir / "recording.tmp.mp4").string()});
            fs::rename(dir / "recording.tmp.mp4", movie);
        }
        for (int i = 0; i < 8; ++i) {
            for (const char* format : {"png", "jpg"}) {
                const fs::path picture = dir / ("snapshot" + std::to_string(i) + "." + format);
                if (fs::exists(picture)) continue;
                QImage image(1920, 1080, QImage::Format_RGB32);
                QLinearGradient gradient(0, 0, 1920, 1080);
                gradient.setColorAt(0, QColor::fromHsv(i * 45, 170, 230));
                gradient.setColorAt(1, QColor::fromHsv((i * 45 + 150) % 360, 200, 70));
                QPainter painter(&image);
                painter.fillRect(image.rect(), gradient);
                painter.setRenderHint(QPainter::Antialiasing);
                for (int k = 0; k < 40; ++k) {
                    painter.setPen(QPen(QColor::fromHsv((k * 37 + i * 11) % 360, 120, 250, 160), 6));
                    painter.drawEllipse(QPoint(97 * k % 1920, 53 * k % 1080), 40 + 7 * k, 30 + 5 * k);
                }
                painter.end();
                image.save(QString::fromStdString((dir / (std::string("tmp.") + format)).string()), format == std::string("jpg") ? "JPG" : "PNG", 90);
                fs::rename(dir / (std::string("tmp.") + format), picture);
            }
        }
        return dir;
    }();
    return folder;
}

// The library of one run, in a fresh home.
struct Library {
    test::TempHome home;
    std::string recordDir = home.path() + "/Videos", snapshotDir = home.path() + "/Pictures";

    Library() {
        const fs::path& files = fixture();
        fs::create_directories(recordDir);
        fs::create_directories(snapshotDir);
        char name[64];
        for (int i = 0; i < kRecordings; ++i) {
            std::snprintf(name, sizeof name, "/Recording %03d.mp4", i);
            fs::create_hard_link(files / "recording.mp4", recordDir + name);
        }
        for (int i = 0; i < kSnapshots; ++i) {
            const char* format = i % 2 ? "jpg" : "png";
            std::snprintf(name, sizeof name, "/Snapshot %03d.%s", i, format);
            fs::create_hard_link(files / ("snapshot" + std::to_string(i % 8) + "." + format), snapshotDir + name);
        }
        auto& settings = SettingManager::shareSettingManager();
        settings.setRecordDir(recordDir);
        settings.setSnapshotDir(snapshotDir);
    }
};

// The GUI thread's lateness: a 1 ms timer that notes how late each tick is.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) worst_ = std::max(worst_, now - last_ - 1'000'000);
            last_ = now;
        });
    }
    void start() {
        worst_ = 0;
        last_ = -1;
        clock_.start();
        timer_.start();
    }
    double worstMs() {
        timer_.stop();
        return double(worst_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 worst_ = 0;
};

// Runs the event loop for `ms` as the application does: it sleeps until the
// next timer or event. QTest::qWait instead sleeps 10 ms at a time between
// its turns, which alone makes the 1 ms probe up to 10 ms late.
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Whether the screen is full of cells and every one has its picture.
bool screenComplete(ui::LibraryGrid& grid) {
    const QSet<QString> visible = grid.visiblePictures();
    const int rows = (grid.viewport()->height() + ui::LibraryItemDelegate::kCell.height() - 1) /
                     ui::LibraryItemDelegate::kCell.height();
    // Recordings share no picture; snapshots' pictures are their own files.
    if (visible.size() < std::min(rows * ui::LibraryGrid::kColumns, kRecordings + kSnapshots)) return false;
    for (const QString& path : visible) {
        ui::ThumbnailLoader::State state;
        grid.loader()->picture(path, &state);
        if (state != ui::ThumbnailLoader::State::ready) return false;
    }
    return true;
}

void BM_LibraryOfAThousandItems(benchmark::State& state) {
    application();
    for (auto _ : state) {
        Library library;
        ui::LibaryViewModel model;
        QWidget window;
        window.resize(1280, 800);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 29, 0, 0);  // the main window's top bar
        auto* view = new ui::LibraryView(&model, [](bool) {}, &window);
        view->hide();
        column->addWidget(view);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QApplication::processEvents();

        StallProbe probe;
        QElapsedTimer clock;
        probe.start();
        clock.start();
        view->show();  // the home controller's showLibary turned true
        double firstScreen = -1, totals = -1;
        // The screen is looked at as each picture arrives, after its paint.
        const auto look = [&] {
            if (firstScreen < 0 && screenComplete(*view->grid())) firstScreen = clock.nsecsElapsed() / 1e9;
        };
        QObject::connect(view->grid()->loader(), &ui::ThumbnailLoader::pictureReady, view,
                         [&] { QTimer::singleShot(0, view, look); });
        QObject::connect(&model, &ui::LibaryViewModel::loadFinished, view,
                         [&] { totals = clock.nsecsElapsed() / 1e9; });
        while (clock.elapsed() < 60'000 && (firstScreen < 0 || totals < 0)) runEventLoop(20);
        // Let the last pictures of the first screen settle before the scroll.
        runEventLoop(200);
        const double loadStall = probe.worstMs();

        QScrollBar* bar = view->grid()->verticalScrollBar();
        int missing = 0, screens = 0;
        double longestStep = 0;
        probe.start();
        while (bar->value() < bar->maximum()) {
            // The step itself, in the GUI thread's own time (a busy machine
            // does not count): the scroll and the paint of the new screen.
            const double before = threadCpuMs();
            bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
            view->grid()->viewport()->repaint();
            longestStep = std::max(longestStep, threadCpuMs() - before);
            runEventLoop(300);
            ++screens;
            for (const QString& path : view->grid()->visiblePictures()) {
                ui::ThumbnailLoader::State cell;
                view->grid()->loader()->picture(path, &cell);
                if (cell != ui::ThumbnailLoader::State::ready) ++missing;
            }
            runEventLoop(700);
        }
        const double scrollStall = probe.worstMs();

        const int listed = model.fileCount();
        clock.restart();
        model.cleanAll();
        const double cleanAll = clock.nsecsElapsed() / 1e6;

        state.counters["items"] = listed;
        state.counters["first_screen_s"] = firstScreen;
        state.counters["totals_s"] = totals;
        state.counters["load_stall_ms"] = loadStall;
        state.counters["scroll_screens"] = screens;
        state.counters["scroll_stall_ms"] = scrollStall;
        state.counters["scroll_step_ms"] = longestStep;
        state.counters["cells_missing"] = missing;
        state.counters["clean_all_ms"] = cleanAll;
    }
}
BENCHMARK(BM_LibraryOfAThousandItems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One recording's thumbnail: its first picture decoded, turned and written as PNG.
void BM_MovieThumbnail(benchmark::State& state) {
    Library library;
    const std::string movie = library.recordDir + "/Recording 000.mp4";
    for (auto _ : state) benchmark::DoNotOptimize(ui::LibaryViewModel::makeThumbnail(movie));
}
BENCHMARK(BM_MovieThumbnail)->Unit(benchmark::kMillisecond);

// Its two parts: the first picture, and the PNG.
void BM_MovieFirstFrame(benchmark::State& state) {
    const std::string movie = (fixture() / "recording.mp4").string();
    for (auto _ : state) benchmark::DoNotOptimize(avfoundation::firstFrame(movie));
}
BENCHMARK(BM_MovieFirstFrame)->Unit(benchmark::kMillisecond);

void BM_MovieThumbnailPng(benchmark::State& state) {
    test::TempHome home;
    const auto picture = avfoundation::firstFrame((fixture() / "recording.mp4").string());
    for (auto _ : state) benchmark::DoNotOptimize(ImageHelper::writePixelBuffer(picture, home.path() + "/first.png"));
}
BENCHMARK(BM_MovieThumbnailPng)->Unit(benchmark::kMillisecond);

// One grid cell's picture from a 1920 x 1080 snapshot (0: PNG, 1: JPEG) or a
// recording's 1280 x 720 thumbnail (2).
void BM_CellPicture(benchmark::State& state) {
    const std::string movieThumbnail = (fixture() / "thumbnail.png").string();
    if (!fs::exists(movieThumbnail)) {
        Library library;
        fs::copy_file(ui::LibaryViewModel::makeThumbnail(library.recordDir + "/Recording 000.mp4"), movieThumbnail);
    }
    const std::string path = state.range(0) == 2 ? movieThumbnail
                                                 : (fixture() / (state.range(0) == 0 ? "snapshot0.png" : "snapshot0.jpg")).string();
    for (auto _ : state) benchmark::DoNotOptimize(ui::decodeThumbnail(path, {240, 135}));
}
BENCHMARK(BM_CellPicture)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velorin
