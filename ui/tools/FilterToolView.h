// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter panel of the tool column: a grid of the colour looks under the
// title "filter", the original entry first. A look's cell shows its preview
// (decoded off the GUI thread) with the qd_brand ring while it is chosen or
// under the pointer, and its name as it stands; the original entry's picture
// takes the look off, its caption chooses the original entry.
//
// Coming on screen lists the entries and marks the running look; leaving
// empties the list.
#include <QWidget>

#include "ui/tools/CellGrid.h"
#include "ui/tools/models/FilterViewModel.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {

class FilterToolView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCellHeight = 80;  // the 56-high picture and its caption

    explicit FilterToolView(FilterViewModel* filterVM, QWidget* parent = nullptr);

    FilterViewModel* model() const { return filterVM_; }
    CellGrid* grid() const { return grid_; }
    ThumbnailLoader& thumbnails() { return thumbnails_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintCell(QPainter& painter, int index, const QRectF& cell, const CellGrid::CellState& state);
    void pictureArrived(const QString& path);

    FilterViewModel* filterVM_;
    ThumbnailLoader thumbnails_;
    CellGrid* grid_ = nullptr;
};

}  // namespace velorin::ui
