// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/TransformPanel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/ToolButtons.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {
namespace {

// Lays out the transform popover and ties its controls to the home view model. Buttons run one
// step on the model when pressed; sliders read and write a model value through a Binding and
// repaint on that value's changed signal. The controls' callbacks hold the model weakly, so the
// panel neither keeps it alive nor touches it once it is gone. The constructor builds the rows
// from top to bottom in a single column.
constexpr int kSide = 12;
constexpr int kTop = 18;
constexpr int kBottom = 12;
constexpr int kRowSpacing = 4;
constexpr QSize kButton{24, 24};

QLabel* label(const QString& text, QWidget* parent) {
    return textLabel(text, ui::font(TextStyle::body), QD_Color::qd_white_1(), parent);
}

// A slider over one of the controller's values in 0...100.
ValueSlider* valueSlider(const HomeViewModelRef& model, double (*get)(const HomeViewModel&),
                         void (*set)(HomeViewModel&, double), void (HomeViewModel::*changed)(), QWidget* parent) {
    // The slider may outlive the model: reads then give 0 and writes are dropped. The model must
    // still exist during this call, since it is the sender in the connect below.
    std::weak_ptr<HomeViewModel> weak = model;
    Binding<double> value{[weak, get] {
                              auto m = weak.lock();
                              return m ? get(*m) : 0.0;
                          },
                          [weak, set](const double& v) {
                              if (auto m = weak.lock()) set(*m, v);
                          }};
    // The binding passes values through unchanged; the bounds 0 to 100 and the step of 1 belong to
    // the slider.
    auto* slider = gradientValueSlider(new ValueSlider(std::move(value), ClosedRange<double>{0, 100}, 1.0, {}, parent),
                                       "282828", "FFFFFF");
    slider->setAutoFillBackground(false);
    // Repaints the slider when the value changes from elsewhere, not only by dragging.
    // QWidget::update has several overloads, so qOverload<> names the one without arguments. The
    // connection ends with either object.
    QObject::connect(model.get(), changed, slider, qOverload<>(&QWidget::update));
    return slider;
}

// A row of a picture and a slider, inset 12 on both sides.
QHBoxLayout* sliderRow(const QPixmap& picture, ValueSlider* slider, QWidget* parent) {
    // Made without a parent; the column takes ownership when the caller passes the row to
    // addLayout.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kSide, 0, kSide, 0);
    row->addWidget(imageLabel(picture, parent), 0, Qt::AlignVCenter);
    // The picture has stretch 0 and the slider 1, so the slider takes the width left over from 200
    // - 2 * 12 = 176 after the picture and the layout's spacing.
    row->addWidget(slider, 1);
    return row;
}

}  // namespace

TransformPanel::TransformPanel(const HomeViewModelRef& model, QWidget* anchor, std::function<void()> hidden)
    : Popover(anchor, Side::below, std::move(hidden)) {
    setObjectName(QStringLiteral("transformPanel"));
    setFixedSize(kSize);
    std::weak_ptr<HomeViewModel> weak = model;
    // Turns a step on the model into the argument-free action a button takes. The step is copied
    // into the action, which does nothing once the model is gone.
    auto run = [weak](auto step) {
        return [weak, step] {
            if (auto m = weak.lock()) step(*m);
        };
    };

    // The rows sit in the middle of the panel's fixed height, as one block
    // with a margin below as there is one above: what the block leaves free
    // goes above and below it, never between rows, so the last slider keeps
    // clear of the bottom edge.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kBottom);
    column->setSpacing(kRowSpacing);
    column->addStretch(1);

    auto* labels = new QHBoxLayout;
    // The top margin sits on this row, not on the column, so it belongs to the block and moves
    // with it when the free height is shared out.
    labels->setContentsMargins(kSide, kTop, kSide, 0);
    labels->addWidget(label(Resources::text("flip"), this));
    labels->addStretch(1);
    labels->addWidget(label(Resources::text("rotate"), this));
    column->addLayout(labels);

    // The icon callback receives the tint at each paint, so one mask serves both the hovered and
    // the plain look. The panel is the parent and owns the button; the layout only places it.
    flipVertical_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_filp", c); },
                                    run([](HomeViewModel& m) { m.setFlip(1); }), kButton, this);
    flipHorizontal_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_filplevel", c); },
                                      run([](HomeViewModel& m) { m.setFlip(0); }), kButton, this);
    rotateRight_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_rotate", c); },
                                   run([](HomeViewModel& m) { m.rotateBy90(false); }), kButton, this);
    rotateLeft_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_rotate-1", c); },
                                  run([](HomeViewModel& m) { m.rotateBy90(true); }), kButton, this);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(kSide, 0, kSide, 0);
    buttons->addWidget(flipVertical_);
    buttons->addWidget(flipHorizontal_);
    // The stretch keeps the flip buttons at the left and the rotate buttons at the right, under
    // their labels.
    buttons->addStretch(1);
    buttons->addWidget(rotateRight_);
    buttons->addWidget(rotateLeft_);
    column->addLayout(buttons);

    auto* transparencyLabel = new QHBoxLayout;
    transparencyLabel->setContentsMargins(kSide, 0, 0, 0);
    transparencyLabel->addWidget(label(Resources::text("transparency"), this));
    transparencyLabel->addStretch(1);
    column->addLayout(transparencyLabel);
    // These lambdas capture nothing, which lets them convert to the plain function pointers
    // valueSlider expects. The getter, setter and signal must all belong to the same value, or the
    // slider would miss its repaints.
    transparency_ = valueSlider(
        model, [](const HomeViewModel& m) { return m.transparentValue(); },
        [](HomeViewModel& m, double v) { m.setTransparentValue(v); }, &HomeViewModel::transparentValueChanged, this);
    column->addLayout(sliderRow(Resources::asset("ic_tool_transparent"), transparency_, this));

    auto* zoomLabel = new QHBoxLayout;
    zoomLabel->setContentsMargins(kSide, 0, 0, 0);
    zoomLabel->addWidget(label(Resources::text("zoom"), this));
    zoomLabel->addStretch(1);
    column->addLayout(zoomLabel);
    zoom_ = valueSlider(
        model, [](const HomeViewModel& m) { return m.zoomValue(); }, [](HomeViewModel& m, double v) { m.setZoomValue(v); },
        &HomeViewModel::zoomValueChanged, this);
    column->addLayout(sliderRow(Resources::asset("ic_tool_zoom"), zoom_, this));
    // Has the same stretch factor as the one at the top, so the two share the free height equally;
    // without it the block would sink to the bottom.
    column->addStretch(1);
}

}  // namespace velorin::ui
