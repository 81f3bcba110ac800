// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/TipColumn.h"

#include <algorithm>

#include "ui/home/HomeView.h"
#include "ui/home/TipChip.h"

namespace velorin::ui {

// Keeps one chip per entry of the controller's tipItems and stands them in a column at the
// canvas's right edge. A change of the list drops all chips and makes new ones; a change of
// showTipItems only shows or hides the column. Each chip's sizeChanged leads back to place(), so
// the column is measured again while a chip grows or shrinks.
TipColumn::TipColumn(HomeView& home, QWidget* canvas) : QWidget(canvas), home_(home) {
    setObjectName(QStringLiteral("tipColumn"));
    const HomeViewModel& vm = *home_.homeVM();
    connect(&vm, &HomeViewModel::tipItemsChanged, this, &TipColumn::rebuild);
    connect(&vm, &HomeViewModel::showTipItemsChanged, this, &TipColumn::follow);
    rebuild();
}

void TipColumn::rebuild() {
    for (TipChip* chip : chips_) {
        chip->hide();
        // Hidden at once but deleted from the event loop, so a chip still inside one of its own
        // handlers is not destroyed under it.
        chip->deleteLater();
    }
    chips_.clear();
    for (const AdjustTipItemRef& item : home_.homeVM()->tipItems()) {
        auto* chip = new TipChip(home_, item, this);
        connect(chip, &TipChip::sizeChanged, this, &TipColumn::place);
        chip->show();
        chips_.push_back(chip);
    }
    follow();
}

void TipColumn::follow() {
    // The column keeps its place among the canvas's layers: over the camera
    // box, under the source pickers.
    setVisible(home_.homeVM()->showTipItems() && !chips_.empty());
    if (isVisible()) place();
}

void TipColumn::place() {
    QWidget* canvas = parentWidget();
    if (!canvas) return;
    int width = 0;
    int height = 0;
    for (const TipChip* chip : chips_) {
        width = std::max(width, chip->width());
        height += chip->height();
    }
    if (!chips_.empty()) height += kSpacing * int(chips_.size() - 1);
    // Two collapsed chips need 38 + 8 + 38 = 84, so a canvas 1000 x 720 puts the column at (946,
    // 318).
    setGeometry(canvas->width() - kTrailing - width, (canvas->height() - height) / 2, width, height);
    int y = 0;
    for (TipChip* chip : chips_) {
        // Right edges line up: beside a chip widened to 240, a collapsed one starts at 240 - 38 =
        // 202.
        chip->move(width - chip->width(), y);
        y += chip->height() + kSpacing;
    }
}

}  // namespace velorin::ui
