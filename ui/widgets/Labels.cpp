// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/Labels.h"

#include <QPalette>

namespace velorin::ui {

// Builds labels and fills backgrounds by changing a copy of the widget's palette and setting it
// back, which keeps its other colours. The parent owns the labels made here.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QLabel* imageLabel(const QPixmap& picture, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    // A picture 200 pixels wide with a device pixel ratio of 2 takes 100 here.
    if (!picture.isNull()) label->setFixedSize(picture.deviceIndependentSize().toSize());
    return label;
}

void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    // Without this a child widget does not paint its Window colour itself.
    widget->setAutoFillBackground(true);
}

}  // namespace velorin::ui
