// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bar under a movie in the preview window: the play or pause button,
// the time played, the position bar and the movie's length. It shows what it
// is told and asks for what the person does; the movie preview plays.

#include <QLabel>
#include <QWidget>

#include "ui/library/MoviePositionBar.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {

class MovieControls : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;
    static constexpr int kButton = 32;

    explicit MovieControls(QWidget* parent = nullptr);

    // The button shows pause while the movie plays, play otherwise.
    void setPlaying(bool playing);
    bool showsPause() const { return playing_; }
    // The playhead and the movie's length, in seconds (a length of 0 or
    // less is not known: the bar stays at its start).
    void setTimes(double seconds, double length);

    QDButton* playButton() const { return button_; }
    MoviePositionBar* positionBar() const { return bar_; }
    QLabel* playedLabel() const { return played_; }
    QLabel* lengthLabel() const { return length_; }

    // The whole seconds in "m:ss", or "h:mm:ss" from an hour on.
    static QString timeText(double seconds, bool hours);

Q_SIGNALS:
    void playPauseClicked();
    // A place on the bar, 0 to 1, while the pointer holds it and when it lets go.
    void seekPressed();
    void seekMoved(double position);
    void seekReleased(double position);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintButton(QPainter& painter, const QRect& rect, bool hovered) const;

    QDButton* button_ = nullptr;
    QLabel* played_ = nullptr;
    MoviePositionBar* bar_ = nullptr;
    QLabel* length_ = nullptr;
    bool playing_ = false;
};

}  // namespace velorin::ui
