// SPDX-License-Identifier: GPL-3.0-or-later
// The tool panels' work on the GUI thread, offscreen:
// - a camera setting's assignment (store, announce, hand to the current
//   source's adjust road) on a scene whose source is a phone;
// - a brand slider step: the settings row, the brand-config notice and the
//   controller's re-layout of a 1000 x 1000 logo from its kept decode;
// - the longest GUI event-loop turn while the background panel shows 200
//   pictures of the person's own, or the filter panel its 35 previews,
//   decoded off the GUI thread.
// Per-step figures are reported as p50 and p95 counters in milliseconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <any>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bench/ui/OffscreenApplication.h"
#include "core/AppFolders.h"
#include "core/Channel.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustService.h"
#include "engine/adjust/DeviceRegistry.h"
#include "engine/composition/Layer.h"
#include "home/BrandOverlay.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/imaging/ImageFile.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/TempHome.h"
#include "ui/tools/BackgroundToolView.h"
#include "ui/tools/FilterToolView.h"
#include "ui/tools/models/BrandToolViewModel.h"
#include "ui/tools/models/FileChooser.h"
#include "ui/tools/models/SettingToolViewModel.h"

namespace {

using namespace velorin;
using Clock = std::chrono::steady_clock;

QApplication& application() {
    QApplication& app = bench::offscreenApplication("ui_tools_bench");
    dispatch::setMainThread();
    return app;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

std::vector<double> turnTimes;  // every turn timed, for the distribution

// The turns after the process's first showing: how many took longer than a
// 60 Hz frame, and the 99th percentile.
void reportTurns(benchmark::State& state) {
    state.counters["turns"] = double(turnTimes.size());
    state.counters["turns_over_16ms"] =
        double(std::count_if(turnTimes.begin(), turnTimes.end(), [](double t) { return t > 16; }));
    state.counters["p99_turn_ms"] = percentile(turnTimes, 0.99);
}

void reportSteps(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["p50_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["max_ms"] = percentile(ms, 1.0);
}

// A phone registry that takes every message and drops it.
struct DroppingRegistry : DeviceRegistry {
    void sendAdjustMetadata(const std::string&, const AdjustMetadataRef&) override {}
};

// A file chooser that answers one path.
struct OneFile : FileChooser {
    std::optional<std::string> path;
    std::optional<std::string> chooseFile(const Request&) override { return path; }
};

void BM_CameraSettingAssignment(benchmark::State& state) {
    application();
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    auto channel = std::make_shared<Channel>();
    channel->channelIdentifer = "channel-1";
    channel->deviceIdentifer = "phone-1";
    service->switchScene(std::string("scene-1"), channel);
    auto previous = DeviceRegistry::shared();
    DeviceRegistry::setShared(std::make_shared<DroppingRegistry>());
    SettingToolViewModel settings(service);
    std::vector<double> ms;
    int64_t value = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        settings.setBrightness(value);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        value = (value + 1) % 101;
    }
    reportSteps(state, ms);
    DeviceRegistry::setShared(previous);
}
BENCHMARK(BM_CameraSettingAssignment)->Unit(benchmark::kMicrosecond);

// The brand zoom or transparency slider stepping over 0...100 and back: each
// step writes its row, posts, and the controller's handler (here the same
// overlay call the controller makes) lays the logo out again.
void brandSteps(benchmark::State& state, bool zoom) {
    application();
    test::TempHome home;
    ConfigDb db(home.path() + "/settings.sqlite3");
    const std::string logoPath = home.path() + "/logo.png";
    {
        auto logo = imaging::OwnedBuffer::allocate(1000, 1000);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x) {
                uint8_t* p = logo.view().row(y) + 4 * x;
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
            }
        imaging::writeFileAtomically(logoPath, imaging::encodeImage(logo.view(), imaging::ImageFileFormat::png));
    }
    auto chooser = std::make_shared<OneFile>();
    chooser->path = logoPath;
    BrandToolViewModel brand(BrandToolPlaces{&db, home.path() + "/assets", chooser});

    auto layer = Layer::create();
    layer->layouter().setVisioSize(788, 458);
    BrandOverlay overlay(layer);
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::brandConfig, dispatch::Queue::main(), [&](const notify::Notification& note) {
            const auto* config = std::any_cast<BrandConfigRef>(&note.object);
            if (!config || !*config) return;
            BrandStyle style;
            style.brandOpened = (*config)->brandOpened();
            style.transparencyValue = std::clamp<int64_t>((*config)->transparencyValue(), 0, 100);
            style.brandZoomValue = std::clamp<int64_t>((*config)->brandZoomValue(), 0, 100);
            style.position = (*config)->position();
            const auto path = db.query(BrandConfig::kFilePathKey);
            // The import's picture, as the brand model takes it.
            if ((*config)->importedPicture && path == (*config)->importedPath)
                overlay.adopt(*path, std::exchange((*config)->importedPicture, {}));
            overlay.applyBrand(style, path);
        });
    brand.loadBrandConfig();
    brand.importImage();
    dispatch::RunLoop::runUntil([&] { return brand.importsRunning() == 0; }, std::chrono::seconds(10));
    brand.setBrandOpened(true);
    while (dispatch::drainMainQueue() > 0) {
    }
    std::vector<double> ms;
    int step = 0;
    for (auto _ : state) {
        const int64_t value = step <= 100 ? step : 200 - step;
        step = (step + 1) % 200;
        const auto start = Clock::now();
        if (zoom)
            brand.setZoomValue(value);
        else
            brand.setTransparencyValue(value);
        while (dispatch::drainMainQueue() > 0) {
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    reportSteps(state, ms);
    notify::NotificationCenter::defaultCenter().removeObserver(token);
}
void BM_BrandZoomStep(benchmark::State& state) { brandSteps(state, true); }
void BM_BrandTransparencyStep(benchmark::State& state) { brandSteps(state, false); }
BENCHMARK(BM_BrandZoomStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrandTransparencyStep)->Unit(benchmark::kMicrosecond);

// Runs the GUI loop one turn at a time (the events posted so far, then the
// main queue) until `done` or 20 s; the longest turn in milliseconds.
template <class Done>
double longestTurnUntil(Done done) {
    double longest = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < deadline) {
        const auto start = Clock::now();
        QApplication::processEvents(QEventLoop::AllEvents);
        dispatch::drainMainQueue();
        const double turn = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        turnTimes.push_back(turn);
        longest = std::max(longest, turn);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}

void BM_BackgroundPanelWith200Pictures(benchmark::State& state) {
    application();
    test::TempHome home;
    const std::string folder = AppFolders::backgroundFolder();
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 200; ++i) {
        auto picture = imaging::OwnedBuffer::allocate(1280, 720);
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 1280; ++x) {
                uint8_t* p = picture.view().row(y) + 4 * x;
                p[0] = uint8_t(x + i), p[1] = uint8_t(y), p[2] = uint8_t(i * 7), p[3] = 255;
            }
        imaging::writeFileAtomically(folder + "/own-" + std::to_string(i) + ".jpg",
                                     imaging::encodeImage(picture.view(), imaging::ImageFileFormat::jpeg));
    }
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    double longest = 0;
    bool first = true;
    for (auto _ : state) {
        BackgroundToolViewModel model(service);
        ui::BackgroundToolView view(&model, nullptr, [](const QString&) {});
        view.resize(208, 700);  // the tool column's height
        view.show();
        const double listing = longestTurnUntil([&] {
            return model.bgItems().size() >= 210 && view.backgroundCells().size() >= 210 &&
                   view.thumbnails().pendingCount() == 0;
        });
        longest = std::max(longest, listing);
        // Scrolled through to the end, a step a turn, every picture asked for.
        auto* scroll = view.findChild<QScrollArea*>();
        auto* bar = scroll->verticalScrollBar();
        longest = std::max(longest, longestTurnUntil([&] {
            if (bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + 60);
                return false;
            }
            return view.thumbnails().pendingCount() == 0;
        }));
        // The last pictures' repaints.
        longest = std::max(longest, longestTurnUntil([start = Clock::now()] {
            return Clock::now() - start > std::chrono::milliseconds(200);
        }));
        state.counters["cells"] = double(view.backgroundCells().size());
        view.hide();
        // The first showing in the process also loads the fonts and draws the
        // panel's icons once; it is reported on its own.
        if (first) {
            state.counters["first_showing_longest_turn_ms"] = longest;
            longest = 0;
            first = false;
            turnTimes.clear();
        }
    }
    state.counters["longest_turn_ms"] = longest;
    reportTurns(state);
}
BENCHMARK(BM_BackgroundPanelWith200Pictures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FilterPanelPreviews(benchmark::State& state) {
    application();
    VideoDataExchangeCenter center;
    auto service = AdjustService::create(center);
    double longest = 0;
    turnTimes.clear();
    for (auto _ : state) {
        FilterViewModel model(service);
        ui::FilterToolView view(&model);
        view.resize(208, 1600);
        view.show();
        longest = std::max(longest, longestTurnUntil([&] {
            return model.filterItems().size() == 36 && view.thumbnails().pendingCount() == 0;
        }));
        longest = std::max(longest, longestTurnUntil([start = Clock::now()] {
            return Clock::now() - start > std::chrono::milliseconds(200);
        }));
        view.hide();
    }
    state.counters["longest_turn_ms"] = longest;
    reportTurns(state);
}
BENCHMARK(BM_FilterPanelPreviews)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
