// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/MovieControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {

namespace {

// Lays out one row of button, played time, position bar and length, and turns a playhead and
// length in seconds into the two texts and the bar's place from 0 to 1. Clicks and the bar's own
// signals are passed on unchanged, and no playing state is altered here: the button's picture
// changes when the owner calls setPlaying. The owner is expected to call setPlaying and setTimes
// again and again, so repeated values must stay cheap.
QLabel* timeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(ui::font(TextStyle::callout));
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, QD_Color::qd_white_1());
    label->setPalette(ink);
    label->setAlignment(Qt::AlignCenter);
    // As wide as the longest time it shows, so the bar does not move.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")));
    return label;
}

}  // namespace

// The small addition keeps a time such as 59.9999999, left by floating-point division, from
// showing a second too few. 3725 gives h 1, m 62 % 60 = 2 and s 5, so "1:02:05"; an hour or more
// shows its hours even when `hours` is false.
QString MovieControls::timeText(double seconds, bool hours) {
    // Whole seconds played: a second shows once it has passed.
    const long total = static_cast<long>(std::floor(std::max(0.0, seconds) + 1e-6));
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (hours || h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

MovieControls::MovieControls(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(8);
    button_ = new QDButton([this] { Q_EMIT playPauseClicked(); },
                           [this](QPainter& p, const QRect& rect, bool hovered, bool) { paintButton(p, rect, hovered); },
                           this);
    button_->setFixedSize(kButton, kButton);
    button_->setCursor(Qt::PointingHandCursor);
    played_ = timeLabel(this);
    bar_ = new MoviePositionBar(this);
    length_ = timeLabel(this);
    row->addWidget(button_);
    row->addWidget(played_);
    row->addWidget(bar_, 1);
    row->addWidget(length_);
    connect(bar_, &MoviePositionBar::pressed, this, &MovieControls::seekPressed);
    connect(bar_, &MoviePositionBar::moved, this, &MovieControls::seekMoved);
    connect(bar_, &MoviePositionBar::released, this, &MovieControls::seekReleased);
    // Until a length is known the labels read "0:00" and "--:--".
    setTimes(0, 0);
}

void MovieControls::setPlaying(bool playing) {
    // The movie preview calls this on every timer tick; without the early return the button would
    // repaint each time.
    if (playing == playing_) return;
    playing_ = playing;
    button_->update();
}

void MovieControls::setTimes(double seconds, double length) {
    // The length picks the form for both labels, so five seconds into a two-hour movie reads
    // "0:00:05" and the text does not change form midway.
    const bool hours = length >= 3600;
    const double shown = length > 0 ? std::clamp(seconds, 0.0, length) : std::max(0.0, seconds);
    // While the pointer holds the bar, the time is the place it points at.
    const double at = bar_->held() && length > 0 ? bar_->position() * length : shown;
    played_->setText(timeText(at, hours));
    // A movie shorter than half a second is still not "0:00" long.
    length_->setText(length > 0 ? timeText(std::max(1.0, std::round(length)), hours) : QStringLiteral("--:--"));
    // The bar gets the movie's own place even while held; it stores it without showing it. 50 s of
    // 200 s gives 0.25, and an unknown length gives 0 instead of dividing by it.
    bar_->setPosition(length > 0 ? shown / length : 0);
}

void MovieControls::paintButton(QPainter& p, const QRect& rect, bool hovered) const {
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered) {
        QPainterPath round;
        round.addRoundedRect(QRectF(rect), 6, 6);
        p.fillPath(round, QD_Color::qd_black_3());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QD_Color::qd_white());
    const QPointF c = QRectF(rect).center();
    if (playing_) {
        // Pause: two upright bars.
        p.drawRoundedRect(QRectF(c.x() - 6, c.y() - 7, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(c.x() + 2, c.y() - 7, 4, 14), 1, 1);
    } else {
        // Play: a triangle pointing right, its weight at the centre.
        const QPointF points[] = {{c.x() - 5, c.y() - 8}, {c.x() + 8, c.y()}, {c.x() - 5, c.y() + 8}};
        p.drawPolygon(points, 3);
    }
}

void MovieControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black_1());
}

}  // namespace velorin::ui
