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

#include "ui/base/AppLook.h"
#include "ui/sliders/PointSlider.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/HueRangeSlider.h"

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

// A gradient slider over `value`, 0...100 step 1.
ValueSlider* gradientSlider(double& value, const char* leading) {
    return gradientValueSlider(
        new ValueSlider(Binding<double>{[&value] { return value; }, [&value](const double& v) { value = v; }},
                        {0, 100}, 1),
        leading, "FFFFFF");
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
    static double values[8];
    for (int i = 0; i < 8; ++i) values[i] = 10.0 * (i + 1);
    QWidget panel;
    panel.setFixedSize(208, 600);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget*> others;
    ValueSlider* dragged = nullptr;
    for (double& v : values) {
        auto* slider = gradientSlider(v, "282828");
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
BENCHMARK(BM_GradientValueSliderDrag)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The hue board's range slider, 212 wide, under a gradient slider in a
// panel; the lower thumb is dragged back and forth, pushing the upper one.
void BM_HueRangeSliderDrag(benchmark::State& state) {
    application();
    // Each run starts from the same place (google benchmark calls this several times).
    static ClosedRange<double> hue;
    static double other;
    hue = {0.3, 0.4};
    other = 50;
    QWidget panel;
    panel.setFixedSize(212, 200);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sibling = gradientSlider(other, "464646");
    auto* dragged = makeHueRangeSlider(
        Binding<ClosedRange<double>>{[] { return hue; }, [](const ClosedRange<double>& r) { hue = r; }}, {});
    column->addWidget(sibling);
    column->addWidget(dragged);
    column->addStretch();
    panel.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const double y = dragged->height() / 2.0;
    const double start = 8 + 180 * hue.lower;
    std::vector<QPointF> path;
    for (int k = 4; k <= 40; ++k) path.push_back({start + 3 * k, y});
    for (int k = 39; k >= 5; --k) path.push_back({start + 3 * k, y});
    drag(state, &panel, dragged, {sibling}, {start, y}, path);
}
BENCHMARK(BM_HueRangeSliderDrag)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// A 200 x 200 point slider beside a gradient slider; the thumb is dragged
// round a square.
void BM_PointSliderDrag(benchmark::State& state) {
    application();
    static double x, y, other;
    x = y = other = 50;
    QWidget panel;
    panel.setFixedSize(200, 260);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    auto* sibling = gradientSlider(other, "464646");
    auto* dragged = new PointSlider(Binding<double>{[] { return x; }, [](const double& v) { x = v; }}, {0, 100}, 1,
                                    Binding<double>{[] { return y; }, [](const double& v) { y = v; }}, {0, 100}, 1);
    dragged->setFixedSize(200, 200);
    column->addWidget(sibling);
    column->addWidget(dragged);
    panel.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    const QPointF centre(100, 100);
    std::vector<QPointF> path;
    for (int k = 4; k <= 20; ++k) path.push_back(centre + QPointF(3 * k, 0));
    for (int k = 0; k <= 20; ++k) path.push_back(centre + QPointF(60, 3 * k));
    for (int k = 20; k >= -20; --k) path.push_back(centre + QPointF(3 * k, 60));
    for (int k = 20; k >= 0; --k) path.push_back(centre + QPointF(-60, 3 * k));
    for (int k = -20; k <= 3; ++k) path.push_back(centre + QPointF(3 * k, 0));
    drag(state, &panel, dragged, {sibling}, centre, path);
}
BENCHMARK(BM_PointSliderDrag)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
