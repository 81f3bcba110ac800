// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quick-setting chips at the right edge of the preview canvas: one chip
// per entry of the controller's tipItems, in list order, 8 apart, their
// trailing edges 16 from the canvas's right edge, the column centred
// vertically, shown only while the controller's showTipItems holds.
//
// The column is as large as its chips; a press between them is not taken,
// so it reaches the canvas.

#include <QWidget>

#include <vector>

namespace velorin::ui {

class HomeView;
class TipChip;

class TipColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTrailing = 16;
    static constexpr int kSpacing = 8;

    TipColumn(HomeView& home, QWidget* canvas);

    const std::vector<TipChip*>& chips() const { return chips_; }
    // Sets the column and its chips where they belong in the canvas (after a
    // resize of the canvas or of a chip).
    void place();

private:
    void rebuild();
    void follow();

    HomeView& home_;
    std::vector<TipChip*> chips_;
};

}  // namespace velorin::ui
