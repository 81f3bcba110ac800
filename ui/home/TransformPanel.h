// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transform popover of the toolbar, 200 x 186: "flip" and "rotate", the
// two flip buttons (top to bottom: setFlip(1); left to right: setFlip(0)) and
// the two rotate buttons (rotateBy90(false) turns right, true turns left),
// then the transparency and zoom sliders (0...100, step 1, the gradient dress
// from "282828" to "FFFFFF"), each bound to the controller's value: shown
// clamped into the bounds, every dragged value written at once.

#include "home/HomeViewModel.h"
#include "ui/home/Popover.h"

namespace velorin::ui {

class QDButton;
class ValueSlider;

class TransformPanel : public Popover {
    Q_OBJECT

public:
    static constexpr QSize kSize{200, 186};

    TransformPanel(const HomeViewModelRef& model, QWidget* anchor, std::function<void()> hidden);

    QDButton* flipVertical() const { return flipVertical_; }
    QDButton* flipHorizontal() const { return flipHorizontal_; }
    QDButton* rotateRight() const { return rotateRight_; }
    QDButton* rotateLeft() const { return rotateLeft_; }
    ValueSlider* transparencySlider() const { return transparency_; }
    ValueSlider* zoomSlider() const { return zoom_; }

private:
    QDButton* flipVertical_;
    QDButton* flipHorizontal_;
    QDButton* rotateRight_;
    QDButton* rotateLeft_;
    ValueSlider* transparency_;
    ValueSlider* zoom_;
};

}  // namespace velorin::ui
