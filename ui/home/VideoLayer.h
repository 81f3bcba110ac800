// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video background of the preview canvas: the controller's videoFrame
// (the pictures of the playing movie) fitted into the canvas and centred,
// over the canvas's backdrop. A new picture repaints the picture's rectangle
// only; the picture is the controller's own memory (qtImage, no copy).

#include <QImage>
#include <QWidget>

#include "home/HomeViewModel.h"

namespace velorin::ui {

class VideoLayer : public QWidget {
    Q_OBJECT

public:
    explicit VideoLayer(const HomeViewModelRef& model, QWidget* parent = nullptr);

    // Where the picture lies now (empty without one).
    QRectF pictureRect() const;
    const QImage& paintedFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameChanged();

    std::weak_ptr<HomeViewModel> model_;
    QImage frame_;
    bool stale_ = true;
    QRectF painted_;
};

}  // namespace velorin::ui
