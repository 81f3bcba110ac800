// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chroma-key board of the home view's quick settings: the title
// "chromakey_color", the hue picture with the ring that marks the keyed hue
// range (two radius lines and the arc between them, in qd_brand) and the
// two-thumb slider over 0...1 under it.
//
// The range and the ring's angles live in a HueRangeState that the home view
// keeps, so a board made anew shows what the key uses. Every editing report
// of the slider (a drag step begins, or the drag ends) sets the angles from
// the range and then tells `rangeChanged` (lower, upper); nothing is told
// before the first report. The slider reports before it writes a step, so
// during a drag the angles follow the previous step and the drag's end
// delivers the final range.
#include <QWidget>

#include <functional>

#include "ui/sliders/RangeSlider.h"
#include "ui/tools/models/HueRangeState.h"

namespace velorin::ui {

class HSVBoard : public QWidget {
    Q_OBJECT

public:
    using RangeChanged = std::function<void(double lower, double upper)>;
    static constexpr int kPictureWidth = 212;
    static constexpr int kPictureHeight = 185;

    HSVBoard(HueRangeState* state, double r, double centerX, double centerY, RangeChanged rangeChanged,
             QWidget* parent = nullptr);

    RangeSlider* slider() const { return slider_; }
    QWidget* picture() const { return picture_; }
    HueRangeState* state() const { return state_; }

    // The board's update after an editing report.
    void rangeDidChange();

private:
    class RingPicture;

    HueRangeState* state_;
    double r_;
    double centerX_;
    double centerY_;
    RangeChanged rangeChanged_;
    QWidget* picture_ = nullptr;
    RangeSlider* slider_ = nullptr;
};

}  // namespace velorin::ui
