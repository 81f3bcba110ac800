// SPDX-License-Identifier: GPL-3.0-or-later
// Sheets of the slider family for people to look at, under Xvfb.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <functional>
#include <memory>

#include "tests/ui/support/Screenshot.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/QD_Color.h"
#include "ui/sliders/HalfCapsule.h"
#include "ui/sliders/PointSlider.h"
#include "ui/sliders/RangeSlider.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/sliders/VerticalRangeSliderStyle.h"
#include "ui/sliders/VerticalValueSliderStyle.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/HueRangeSlider.h"
#include "ui/tools/IntValueSlider.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// Numbers the sliders of a sheet read; they live as long as the program.
double* number(double start) { return new double(start); }

// The lambdas copy the pointer, not the number, so reads and writes reach the same heap value
// after this function has returned.
ValueSlider* valueSlider(double start, QWidget* parent = nullptr) {
    double* v = number(start);
    return new ValueSlider(Binding<double>{[v] { return *v; }, [v](const double& x) { *v = x; }}, {0, 100}, 1, {},
                           parent);
}

// Like the numbers, the range lives on the heap, so the two lambdas share it for as long as the
// slider uses them.
Binding<ClosedRange<double>> rangeBinding(ClosedRange<double> start) {
    auto* r = new ClosedRange<double>(start);
    return {[r] { return *r; }, [r](const ClosedRange<double>& x) { *r = x; }};
}

Binding<double> numberBinding(double start) {
    double* v = number(start);
    return {[v] { return *v; }, [v](const double& x) { *v = x; }};
}

// Lets a shape that is not a widget take a row in a sheet: the given callback does the painting.
class PaintedBox : public QWidget {
public:
    explicit PaintedBox(std::function<void(QPainter&, QRectF)> paint) : paint_(std::move(paint)) {
        // The box must be large enough for the shape drawn in it. The half capsule below takes 140
        // x 32, starting 6 down.
        setMinimumSize(140, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, QRectF)> paint_;
};

// The shared minimum width keeps short captions from narrowing the first column.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setMinimumWidth(180);
    return label;
}

// A sheet of captioned rows.
struct Sheet {
    // The window has to be declared before the grid, because members are initialised in this order
    // and the grid is built on the window. Widgets added to the grid become children of the window
    // and are deleted with it.
    QWidget window;
    QGridLayout* grid = new QGridLayout(&window);
    int row = 0;

    explicit Sheet(const QString& title) {
        window.setWindowTitle(title);
        grid->setContentsMargins(16, 16, 16, 16);
    }
    // Both cells use the same row, and the counter moves on only in the second call. Left
    // alignment keeps a slider at its own width instead of stretching it over the cell.
    void add(const QString& text, QWidget* widget) {
        grid->addWidget(caption(text), row, 0);
        grid->addWidget(widget, row++, 1, Qt::AlignLeft);
    }
};

}  // namespace

TEST(SliderSheets, ValueSliders) {
    // The sheets need a display, so without one the test is skipped and does not fail.
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    Sheet sheet(QStringLiteral("Value sliders"));
    auto add = [&](const QString& text, QWidget* widget) { sheet.add(text, widget); };
    for (double v : {0.0, 58.0, 100.0}) {
        auto* slider = valueSlider(v);
        slider->setFixedWidth(240);
        add(QStringLiteral("default at %1").arg(v), slider);
    }
    // Two slots, one for the hovered variant of each of the two leading colours. The pointers are
    // kept so that the pointer can enter once the window is up.
    ValueSlider* hovered[2] = {};
    int i = 0;
    for (const char* leading : {"282828", "464646"}) {
        for (bool hover : {false, true}) {
            auto* slider = gradientValueSlider(valueSlider(hover ? 70 : 30), leading, "FFFFFF");
            slider->setFixedWidth(240);
            add(QStringLiteral("gradient %1 to FFFFFF%2").arg(QLatin1String(leading), hover ? ", hovered" : ""),
                slider);
            if (hover) hovered[i++] = slider;
        }
    }
    // Starts outside the bounds 0...100 on purpose, to show how an integer slider draws such a
    // value.
    int* outside = new int(150);
    auto* integer = intValueSlider(Binding<int>{[outside] { return *outside; }, [outside](const int& v) { *outside = v; }},
                                   {0, 100}, 1, {});
    integer->setFixedWidth(240);
    add(QStringLiteral("integer 150 in 0...100"), integer);

    auto* vertical = valueSlider(58);
    setValueSliderStyle(vertical, std::make_shared<VerticalValueSliderStyle>());
    vertical->setFixedHeight(160);
    add(QStringLiteral("vertical at 58"), vertical);
    add(QStringLiteral("half capsule, inset 2"), new PaintedBox([](QPainter& p, QRectF r) {
            HalfCapsule{2}.paint(p, QRectF(r.left(), r.top() + 6, 140, 32), QD_Color::qd_brand());
        }));
    sheet.window.show();
    for (ValueSlider* slider : hovered) {
        // The hovered sliders stand at 70, so the pointer goes to 0.7 of the width between insets
        // of 8: 8 + 224 * 0.7 = 164.8 on the width of 240. It enters after show() and before the
        // picture is taken.
        const double x = 8 + (slider->width() - 16) * 0.7;
        mouseEnter(slider, {x, 12});
    }
    // The test itself can fail only on an empty result from saving. Whether the sliders look right
    // is for a person to judge.
    EXPECT_FALSE(saveScreenshot(&sheet.window, QStringLiteral("sliders-value")).isEmpty());
}

TEST(SliderSheets, RangeAndPointSliders) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    Sheet sheet(QStringLiteral("Range and point sliders"));
    auto* range = new RangeSlider(rangeBinding({20, 60}), {0.0, 100.0}, 1.0);
    // The same width and range as the worked numbers in SliderMathTest, so the picture can be
    // compared with them.
    range->setFixedWidth(254);
    sheet.add(QStringLiteral("default range 20...60"), range);

    auto* vertical = new RangeSlider(rangeBinding({20, 60}), {0.0, 100.0}, 1.0);
    setRangeSliderStyle(vertical, std::make_shared<VerticalRangeSliderStyle>());
    vertical->setFixedHeight(254);
    sheet.add(QStringLiteral("vertical range 20...60"), vertical);

    // The two axes have separate bindings, so x and y are stored as independent numbers.
    auto* point = new PointSlider(numberBinding(58), {0.0, 100.0}, 1.0, numberBinding(79), {0.0, 100.0}, 1.0);
    point->setFixedSize(200, 200);
    sheet.add(QStringLiteral("point (58, 79)"), point);

    // The second range has equal ends, which shows how the two thumbs sit when there is nothing
    // between them.
    for (ClosedRange<double> r : {ClosedRange<double>{0.3, 0.4}, ClosedRange<double>{0.5, 0.5}}) {
        auto* hue = makeHueRangeSlider(rangeBinding(r), {});
        hue->setFixedWidth(212);
        sheet.add(QStringLiteral("hue %1...%2").arg(r.lower).arg(r.upper), hue);
    }
    EXPECT_FALSE(saveScreenshot(&sheet.window, QStringLiteral("sliders-range-point")).isEmpty());
}
