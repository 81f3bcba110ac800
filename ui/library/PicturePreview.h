// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A still picture in the preview window, fitted into the view with its
// aspect ratio kept and centred.

#include <QImage>
#include <QWidget>

namespace velorin::ui {

class PicturePreview : public QWidget {
    Q_OBJECT

public:
    explicit PicturePreview(QImage picture, QWidget* parent = nullptr);
    const QImage& picture() const { return picture_; }
    // Where the picture is drawn.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

}  // namespace velorin::ui
