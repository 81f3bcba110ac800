// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small builders of the fixed views: a plain text in one font and colour, an
// image asset at its own size, a widget filled with one colour.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace velorin::ui {

// A label that shows `text` as it stands (never as rich text).
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// A label showing `picture` (an image asset) at its own size.
QLabel* imageLabel(const QPixmap& picture, QWidget* parent);

// Paints the widget's background with `colour`.
void fillBackground(QWidget* widget, const QColor& colour);

}  // namespace velorin::ui
