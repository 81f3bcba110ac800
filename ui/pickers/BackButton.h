// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The choosers' back button: the arrow "ic_arrow_left" and the text "back",
// both qd_white while hovered and qd_white_1 otherwise.

#include <functional>

#include "ui/widgets/QDButton.h"

namespace velorin::ui {

QDButton* backButton(std::function<void()> action, QWidget* parent = nullptr);

}  // namespace velorin::ui
