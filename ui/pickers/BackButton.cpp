// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/BackButton.h"

#include <QFontMetricsF>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/PickerDrawing.h"

namespace velorin::ui {

namespace {
// Makes a button whose arrow and text are painted by hand. The painter and the fixed size use the
// same font and the same two constants, so a change to the layout must reach both.
constexpr int kArrowSize = 16;
constexpr int kSpacing = 4;
}  // namespace

QDButton* backButton(std::function<void()> action, QWidget* parent) {
    const QFont textFont = ui::font(TextStyle::body);
    const QString text = Resources::text("back");
    auto* button = new QDButton(
        std::move(action),
        [textFont, text](QPainter& painter, const QRect& rect, bool hovered, bool) {
            const QColor& colour = hovered ? QD_Color::qd_white() : QD_Color::qd_white_1();
            // Tinted at each painting, because the colour follows the hover state.
            const QPixmap arrow = Resources::tinted("ic_arrow_left", colour, QSize(kArrowSize, kArrowSize));
            painter.drawPixmap(QPointF(0, (rect.height() - kArrowSize) / 2.0), arrow);
            const QFontMetricsF metrics(textFont);
            drawLine(painter, QPointF(kArrowSize + kSpacing, (rect.height() - metrics.height()) / 2.0), text, textFont,
                     colour);
        },
        parent);
    const QFontMetricsF metrics(textFont);
    // Fractional text widths are rounded up, with 1 to spare, so the last letter is not cut: a
    // text 28.3 wide gives 16 + 4 + 29 + 1 = 50.
    button->setFixedSize(kArrowSize + kSpacing + qCeil(metrics.horizontalAdvance(text)) + 1,
                         qMax(kArrowSize, qCeil(metrics.height())));
    // The text exists only as painting, so assistive tools need it given as a name.
    button->setAccessibleName(text);
    return button;
}

}  // namespace velorin::ui
