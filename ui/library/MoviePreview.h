// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A movie playing in the preview window: it starts at once, its pictures
// painted as they fall due, upright and fitted into the view, its sound in
// step with them. A click pauses a playing movie, resumes a paused one and
// plays an ended one again from the start; an ended movie keeps its last
// picture. The movie is read and decoded on the player's threads; each
// picture is painted straight from the player's buffer.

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pull();
    void play();

    std::shared_ptr<avfoundation::PlayerItem> item_;
    std::shared_ptr<avfoundation::PlayerItemVideoOutput> output_;
    std::unique_ptr<avfoundation::Player> player_;
    std::unique_ptr<avfoundation::PlayerAudioOutput> sound_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    notify::Token endObserver_;
    QTimer refresh_;
    QImage picture_;
    int rotation_ = 0;
    int picturesShown_ = 0;
};

}  // namespace velorin::ui
