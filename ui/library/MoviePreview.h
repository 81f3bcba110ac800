// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A movie playing in the preview window: it starts at once, its pictures
// painted as they fall due, upright and fitted into the view above its
// controls, its sound in step with them. The controls (MovieControls) show
// where it is and play or pause it; a press or drag on their position bar
// moves it there (pausing it while the pointer holds the bar). A click on
// the picture does what the play or pause button does. An ended movie keeps
// its last picture and plays again from the start. The movie is read and
// decoded on the player's threads; each picture is painted straight from the
// player's buffer.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

#include "platform/notify/NotificationCenter.h"

namespace velorin::avfoundation {
class Player;
class PlayerAudioOutput;
class PlayerItem;
class PlayerItemVideoOutput;
}  // namespace velorin::avfoundation

namespace velorin::ui {

class MovieControls;

class MoviePreview : public QWidget {
    Q_OBJECT

public:
    explicit MoviePreview(const std::string& path, QWidget* parent = nullptr);
    ~MoviePreview() override;

    bool playing() const;
    bool ended() const { return ended_->load(); }
    // The picture shown now (null before the first one) and how many were shown.
    const QImage& picture() const { return picture_; }
    int picturesShown() const { return picturesShown_; }
    avfoundation::PlayerAudioOutput* sound() const { return sound_.get(); }
    MovieControls* controls() const { return controls_; }
    // Where the pictures are fitted: all but the controls' strip.
    QRect pictureArea() const;
    // The playhead and the movie's length in seconds (0: not known yet).
    double position() const;
    double length() const;

    // What the controls and a click on the picture do.
    void playOrPause();
    void seekTo(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pull();
    void play();
    void showState();

    std::shared_ptr<avfoundation::PlayerItem> item_;
    std::shared_ptr<avfoundation::PlayerItemVideoOutput> output_;
    std::unique_ptr<avfoundation::Player> player_;
    std::unique_ptr<avfoundation::PlayerAudioOutput> sound_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    notify::Token endObserver_;
    MovieControls* controls_ = nullptr;
    QTimer refresh_;
    QImage picture_;
    int rotation_ = 0;
    int picturesShown_ = 0;
    // The movie played when the pointer took the position bar.
    bool playedBeforeSeek_ = false;
};

}  // namespace velorin::ui
