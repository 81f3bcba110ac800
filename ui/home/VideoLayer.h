// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video background of the preview canvas: the backgrounds model's videoFrame
// (the pictures of the playing movie) filling the picture box as the movie
// fills the frame (centred across, from the top), over the canvas's backdrop. A new picture repaints the picture's rectangle
// only; the picture is the model's own memory (qtImage, no copy).

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "home/BackgroundsModel.h"

namespace velorin::ui {

class VideoLayer : public QWidget {
    Q_OBJECT

public:
    explicit VideoLayer(BackgroundsModel& model, QWidget* parent = nullptr);

    // Where the picture lies now (empty without one).
    QRectF pictureRect() const;
    const QImage& paintedFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameChanged();

    QPointer<BackgroundsModel> model_;
    QImage frame_;
    bool stale_ = true;
    QRectF painted_;
};

}  // namespace velorin::ui
