// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/MoviePositionBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

// Converts between a place from 0 to 1 and a pixel on the track, for painting and for the mouse.
// Two places are kept: the movie's, set from outside, and the pointer's, which wins while the left
// button is down. A hold emits pressed, then moved for the press itself and for each change, then
// released, so a listener can get ready before the first place arrives.
MoviePositionBar::MoviePositionBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setMinimumWidth(4 * kKnob);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MoviePositionBar::setPosition(double position) {
    position = std::clamp(position, 0.0, 1.0);
    if (position == position_) return;
    position_ = position;
    // While held the new place is stored but not visible, so no repaint is needed.
    if (!held_) update();
}

QRectF MoviePositionBar::trackRect() const {
    // The knob's half on each side, so it stays inside at either end.
    const double inset = kKnob / 2.0;
    // A bar 212 wide and 20 high has its track from x 6 to 206, with its top at 8. A bar narrower
    // than the knob gets a track of width 0, never a negative one.
    return QRectF(inset, (height() - kTrack) / 2.0, std::max(0.0, width() - 2 * inset), kTrack);
}

QPointF MoviePositionBar::knobCentre(double position) const {
    const QRectF track = trackRect();
    return {track.left() + track.width() * std::clamp(position, 0.0, 1.0), track.center().y()};
}

double MoviePositionBar::at(double x) const {
    const QRectF track = trackRect();
    // The inverse of knobCentre: on a track from 6 to 206, x 56 gives 50 / 200 = 0.25. Points
    // beyond the ends count as the ends.
    return track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0.0;
}

void MoviePositionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const QPointF knob = knobCentre(position());
    QPainterPath whole;
    whole.addRoundedRect(track, kTrack / 2.0, kTrack / 2.0);
    painter.fillPath(whole, QD_Color::qd_black_3());
    QPainterPath played;
    played.addRoundedRect(QRectF(track.left(), track.top(), knob.x() - track.left(), track.height()), kTrack / 2.0,
                          kTrack / 2.0);
    painter.fillPath(played, QD_Color::qd_brand());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QD_Color::qd_white());
    painter.drawEllipse(knob, kKnob / 2.0, kKnob / 2.0);
}

void MoviePositionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    held_ = true;
    heldAt_ = at(event->position().x());
    Q_EMIT pressed();
    Q_EMIT moved(heldAt_);
    update();
}

void MoviePositionBar::mouseMoveEvent(QMouseEvent* event) {
    if (!held_) return;
    const double now = at(event->position().x());
    // Moving straight up or down, or further past an end, gives the same place and asks for
    // nothing new.
    if (now == heldAt_) return;
    heldAt_ = now;
    Q_EMIT moved(heldAt_);
    update();
}

void MoviePositionBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !held_) return;
    heldAt_ = at(event->position().x());
    // The hold ends and the place is kept before the signal goes out, so a listener that calls
    // setPosition or reads held() already sees a free bar, and the knob does not jump back to the
    // old place.
    held_ = false;
    position_ = heldAt_;
    Q_EMIT released(heldAt_);
    update();
}

}  // namespace velorin::ui
