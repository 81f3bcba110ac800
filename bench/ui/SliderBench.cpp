// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of dragging a slider: one mouse move event with everything it sets
// off (the callbacks, the write, the repaint of the slider), offscreen. The
// counters say how often the panel around the slider and its other sliders
// painted during the run: a drag should repaint the dragged slider only.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cstdlib>
#include <vector>

#include "ui/shell/AppLook.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/tools/GradientValueSlider.h"

namespace {

using namespace velorin::ui;

QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_slider_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        applyAppLook(*a);
        return a;
    }();
    return *app;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

void send(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at `press`, then each iteration moves to the next of `path` and
// lets the repaint happen.
void drag(benchmark::State& state, QWidget* panel, QWidget* dragged, const std::vector<QWidget*>& others,
          QPointF press, const std::vector<QPointF>& path) {
    panel->show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    PaintCounter panelPaints, otherPaints, draggedPaints;
    panelPaints.watch(panel);
    for (QWidget* w : others) otherPaints.watch(w);
    draggedPaints.watch(dragged);
    send(dragged, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    panelPaints.count = otherPaints.count = draggedPaints.count = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        send(dragged, QEvent::MouseMove, path[i++ % path.size()], Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    send(dragged, QEvent::MouseButtonRelease, path[(i + path.size() - 1) % path.size()], Qt::LeftButton,
         Qt::NoButton);
    QApplication::processEvents();
    state.counters["panel_paints"] = panelPaints.count;
    state.counters["other_slider_paints"] = otherPaints.count;
    state.counters["dragged_paints_per_move"] =
        benchmark::Counter(draggedPaints.count, benchmark::Counter::kAvgIterations);
    panel->hide();
}

// A 208 x 600 panel of eight gradient sliders; the fourth is dragged.
void BM_GradientValueSliderDrag(benchmark::State& state) {
    application();
    static double values[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    QWidget panel;
    panel.setFixedSize(208, 600);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget*> others;
    ValueSlider* dragged = nullptr;
    for (double& v : values) {
        auto* slider = gradientValueSlider(
            new ValueSlider(Binding<double>{[&v] { return v; }, [&v](const double& x) { v = x; }}, {0, 100}, 1),
            "282828", "FFFFFF");
        column->addWidget(slider);
        if (&v == &values[3])
            dragged = slider;
        else
            others.push_back(slider);
    }
    column->addStretch();
    panel.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const double y = dragged->height() / 2.0;
    const double start = 8 + (dragged->width() - 16) * values[3] / 100;
    std::vector<QPointF> path;
    for (int k = 1; k <= 40; ++k) path.push_back({start + 3 * k, y});
    for (int k = 39; k >= 0; --k) path.push_back({start + 3 * k, y});
    drag(state, &panel, dragged, others, {start, y}, path);
}
BENCHMARK(BM_GradientValueSliderDrag)->Unit(benchmark::kMicrosecond);

}  // namespace
