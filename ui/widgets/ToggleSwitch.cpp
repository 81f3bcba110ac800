// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ToggleSwitch.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"

namespace velorin::ui {
namespace {

// Draws a switch from one number, position_, which runs from 0 (off) to 1 (on). A change of the
// checked or busy state goes to slideToState(), which either sets position_ at once or starts
// slide_, whose valueChanged then writes position_ and repaints. paintEvent() derives the knob's
// place and both colours from it, so they move in step.
QColor blend(const QColor& from, const QColor& to, double t) {
    auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    slide_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
}

QSize ToggleSwitch::sizeHint() const { return {kTrackWidth, kTrackHeight}; }

double ToggleSwitch::knobOffset() const { return -kKnobTravel + 2 * kKnobTravel * position_; }

ToggleSwitch::Colours ToggleSwitch::defaultColours() {
    return {QD_Color::qd_white_3(), QD_Color::qd_brand(), QD_Color::qd_white(), QD_Color::qd_white()};
}

void ToggleSwitch::setColours(const Colours& colours) {
    colours_ = colours;
    update();
}

QColor ToggleSwitch::trackColor() const { return blend(colours_.offTrack, colours_.onTrack, position_); }

QColor ToggleSwitch::knobColor() const { return blend(colours_.offKnob, colours_.onKnob, position_); }

void ToggleSwitch::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    slideToState();
}

void ToggleSwitch::checkStateSet() { slideToState(); }

void ToggleSwitch::slideToState() {
    // Busy outranks the checked state and rests the knob midway; when it ends, the knob slides to
    // the side isChecked() names by then.
    const double target = busy_ ? 0.5 : isChecked() ? 1.0 : 0.0;
    // A repeated call for the same target must not restart a running slide, which would shorten
    // its remaining way and ease in anew.
    const bool heading = slide_.state() == QAbstractAnimation::Running && slide_.endValue().toDouble() == target;
    if (heading || (slide_.state() != QAbstractAnimation::Running && position_ == target)) return;
    slide_.stop();
    // A switch that is not on screen has nothing to show moving.
    const int duration = isVisible() ? animationDuration(kEaseInOutMilliseconds) : 0;
    if (duration <= 0) {
        // slide_ is stopped here and reports no value, so position_ is set by hand.
        position_ = target;
        update();
        return;
    }
    // A switch flipped back mid-slide turns round from where the knob is, in
    // the share of the time that the shorter way takes.
    slide_.setStartValue(position_);
    slide_.setEndValue(target);
    // Going from 0 to the busy 0.5 takes half the full time, 100 of 200 ms; the floor of 1 keeps a
    // tiny remainder from giving a zero duration.
    slide_.setDuration(std::max(1, static_cast<int>(duration * std::abs(target - position_))));
    slide_.start();
}

void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    // Must follow the base call, which flips the state that slideToState() reads. If
    // checkStateSet() has started the slide already, this call changes nothing.
    slideToState();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(QPointF((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0),
                       QSizeF(kTrackWidth, kTrackHeight));
    QPainterPath trackPath;
    // A radius of half the height makes the ends full half circles.
    trackPath.addRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    painter.fillPath(trackPath, trackColor());

    const QPointF centre = track.center() + QPointF(knobOffset(), 0);
    QPainterPath knob;
    knob.addEllipse(centre, kKnobDiameter / 2.0, kKnobDiameter / 2.0);
    painter.fillPath(knob, knobColor());
}

}  // namespace velorin::ui
