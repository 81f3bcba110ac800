// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a movie is: a thin track across the bar, played in the brand colour,
// with a round knob at the playhead. A press anywhere on it or a drag of it
// asks for that place (0 at the start, 1 at the end) on every move; while the
// pointer holds it the knob follows the pointer, not the movie.

#include <QWidget>

namespace velorin::ui {

class MoviePositionBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 20;
    static constexpr int kKnob = 12;
    static constexpr int kTrack = 4;

    explicit MoviePositionBar(QWidget* parent = nullptr);

    // The playhead's place, 0 to 1; shown while the pointer does not hold the bar.
    void setPosition(double position);
    double position() const { return held_ ? heldAt_ : position_; }
    bool held() const { return held_; }
    // Where the track runs, and where `position` lies on it.
    QRectF trackRect() const;
    QPointF knobCentre(double position) const;

Q_SIGNALS:
    void pressed();
    void moved(double position);
    void released(double position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double at(double x) const;

    double position_ = 0;
    bool held_ = false;
    double heldAt_ = 0;
};

}  // namespace velorin::ui
