// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/PickerPanel.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

// Paints a rounded qd_black ground under the children a picker lays out on it; the fill leaves the
// pixels outside the corners untouched.
PickerPanel::PickerPanel(QWidget* parent) : QWidget(parent) {}

void PickerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, QD_Color::qd_black());
}

}  // namespace velorin::ui
