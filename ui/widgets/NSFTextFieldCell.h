// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look of a text field's text area: side paddings, which apply only while
// the field is taller than its text (the text is centred vertically), and its
// focus ring. A focus radius of 0 keeps the style's own ring; `focusEnable`
// false draws no ring whatever the radius holds.

namespace velorin::ui {

struct NSFTextFieldCell {
    double paddingLeft = 0;
    double paddingRight = 0;
    double focusRadius = 0;
    bool focusEnable = true;
};

}  // namespace velorin::ui
