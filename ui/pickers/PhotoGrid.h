// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The grid of the online photos: three columns of 176 x 104 previews
// (radius 4, qd_black_3 until loaded), 8 between rows, each with the
// download progress as a qd_brand bar (opacity 0.8, `progress` points wide)
// and the photographer's row at its lower left (portrait 24 x 24, round;
// name in the body font). A photo without a preview address leaves its cell
// empty.
//
// - A click on a preview downloads the photo; a click on the photographer's
//   row opens the profile page (when it is a valid address) instead.
// - A cell that comes into view (setViewport) with the last photo of the list
//   asks for the next page when no search is under way.

#include <QRect>
#include <QSet>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/pickers/models/OnlineBackgroundItem.h"

namespace velorin::ui {

class RemoteThumbnails;
class WebBackgroundViewModel;

class PhotoGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 548;
    static constexpr int kCellWidth = 176;
    static constexpr int kCellHeight = 104;
    static constexpr int kRowSpacing = 8;
    static constexpr int kColumnSpacing = 8;

    PhotoGrid(WebBackgroundViewModel& model, RemoteThumbnails& thumbnails, QWidget* parent = nullptr);

    // Opens a photographer's page, clicked in `area` of the grid (by default
    // in the desktop's browser, with a notice there when no program can).
    std::function<bool(const std::string& url, QRect area)> openUrl;

    // The part of the grid that is on screen; cells newly in it run the load-more check.
    void setViewport(const QRect& visible);
    // Follows the model's list (its length, its progress bars).
    void refresh();

    QRect cellRect(int index) const;
    QRect authorRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void pictureLoaded(const QString& url);
    void paintCell(QPainter& p, int index, const OnlineBackgroundItem& photo);
    int cellAt(QPoint point) const;

    WebBackgroundViewModel& model_;
    RemoteThumbnails& thumbnails_;
    QRect viewport_;
    QSet<int> inView_;
    int rows_ = 0;
};

}  // namespace velorin::ui
