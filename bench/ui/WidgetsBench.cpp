// SPDX-License-Identifier: GPL-3.0-or-later
// The left navigation under the pointer: the pointer moves over each of the
// six buttons and clicks it, one window-system event at a time, each followed
// by its repaint. Counters: paints per event, paints of buttons the event did
// not touch (0 expected) and pictures rendered after the first pass (0: every
// look comes from the icon cache).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "bench/ui/OffscreenApplication.h"
#include "home/HomeViewModel.h"
#include "tests/ui/support/NavigationModel.h"
#include "tests/ui/support/PaintCounter.h"
#include "ui/base/Resources.h"
#include "ui/home/NavigationColumn.h"
#include "ui/widgets/QDButton.h"

namespace velorin {
namespace {

QApplication& application() {
    return bench::offscreenApplication("ui_widgets_bench");
}

struct Navigation {
    HomeViewModelRef model;
    std::unique_ptr<ui::NavigationColumn> column;
    testing::PaintCounter counter;

    Navigation() {
        application();
        model = testing::navigationModel();
        column = std::make_unique<ui::NavigationColumn>(model);
        column->resize(ui::NavigationColumn::kWidth, 602);
        column->show();
        (void)QTest::qWaitForWindowExposed(column.get());
        for (ui::QDButton* b : column->buttons()) b->installEventFilter(&counter);
        column->installEventFilter(&counter);
    }

    QPoint centre(std::size_t i) const { return column->buttons()[i]->geometry().center(); }
    QWindow* window() const { return column->windowHandle(); }
};

// The buttons an event may repaint: those whose hover or press changed and
// those whose entry's selection changed.
std::set<QObject*> touched(const Navigation& n, const std::vector<bool>& selectedBefore, QObject* left, QObject* entered) {
    std::set<QObject*> set{left, entered};
    const auto& items = n.model->navigationItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->selected() != selectedBefore[i]) set.insert(n.column->buttons()[i]);
    return set;
}

void BM_NavigationHoverAndClick(benchmark::State& state) {
    Navigation n;
    const std::size_t count = n.column->buttons().size();
    // One step: 0 move onto the button, 1 press, 2 release.
    auto step = [&](std::size_t k) {
        const std::size_t i = (k / 3) % count;
        switch (k % 3) {
            case 0: QTest::mouseMove(n.window(), n.centre(i)); break;
            case 1: QTest::mousePress(n.window(), Qt::LeftButton, Qt::NoModifier, n.centre(i)); break;
            case 2: QTest::mouseRelease(n.window(), Qt::LeftButton, Qt::NoModifier, n.centre(i)); break;
        }
        QApplication::processEvents();
    };
    // The first pass renders every look once.
    for (std::size_t k = 0; k < 3 * count * 2; ++k) step(k);
    const int rendersBefore = ui::Resources::renderCount();

    std::size_t k = 0;
    long paints = 0, strayPaints = 0, events = 0;
    for (auto _ : state) {
        const std::size_t i = (k / 3) % count;
        std::vector<bool> selectedBefore;
        for (const auto& item : n.model->navigationItems()) selectedBefore.push_back(item->selected());
        n.counter.paints.clear();
        step(k);
        QObject* here = n.column->buttons()[i];
        QObject* before = n.column->buttons()[(i + count - 1) % count];
        const auto allowed = touched(n, selectedBefore, before, here);
        for (const auto& [widget, times] : n.counter.paints) {
            paints += times;
            if (!allowed.count(widget)) strayPaints += times;
        }
        ++events;
        ++k;
    }
    state.counters["paints_per_event"] = benchmark::Counter(double(paints) / double(std::max(1L, events)));
    state.counters["stray_paints"] = benchmark::Counter(double(strayPaints));
    state.counters["renders_after_first_pass"] = benchmark::Counter(ui::Resources::renderCount() - rendersBefore);
}
BENCHMARK(BM_NavigationHoverAndClick)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace velorin
