// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drawing shared by the pickers' button labels: rounded outlines and fills,
// and lines of plain text (never read as markup).

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace velorin::ui {

// The outline of `rect`'s rounded rectangle, the line inside the rectangle.
void strokeRounded(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QColor& colour);

// `rect`'s rounded rectangle filled.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);

// One line of text with its top-left corner at `topLeft`; answers its width.
qreal drawLine(QPainter& painter, const QPointF& topLeft, const QString& text, const QFont& font,
               const QColor& colour);

}  // namespace velorin::ui
