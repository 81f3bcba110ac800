// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryButton.h"

#include <QPainter>

#include "ui/base/TextStyle.h"

namespace velorin::ui {

namespace {
// Draws an optional image followed by text, both in one colour chosen from the button's state at
// each paint. sizeHint() and paintLabel() use the same image size and spacing and must stay in
// step, or the text would be cut off.
constexpr int kImageSpacing = 4;
}

LibraryButton::LibraryButton(const QString& text, Look look, QWidget* parent)
    : QDButton({}, {}, parent), look_(std::move(look)) {
    setText(text);
    setFont(ui::font(TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setLabel([this](QPainter& painter, const QRect& rect, bool, bool) { paintLabel(painter, rect); });
}

void LibraryButton::setImage(Image image, QSize size) {
    image_ = std::move(image);
    imageSize_ = size;
    // The image counts in sizeHint(), so the layout has to ask again.
    updateGeometry();
    update();
}

void LibraryButton::setChosen(bool chosen) {
    chosen_ = chosen;
    update();
}

QColor LibraryButton::currentColour() const {
    // The first state that holds and has a colour wins: a chosen button without a chosen colour
    // still takes the hovered one while hovered.
    if (chosen_ && look_.chosen) return *look_.chosen;
    if (hovered() && look_.hovered) return *look_.hovered;
    if (pressed() && look_.pressed) return *look_.pressed;
    return look_.plain;
}

QSize LibraryButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (image_) {
        // The gap counts only between image and text: 16 and 50 give 70, an image alone 16.
        width += imageSize_.width() + (text().isEmpty() ? 0 : kImageSpacing);
        height = std::max(height, imageSize_.height());
    }
    return {width, height};
}

void LibraryButton::paintLabel(QPainter& painter, const QRect& rect) const {
    const QColor colour = currentColour();
    int x = rect.x();
    if (image_) {
        const QPixmap image = image_(colour, imageSize_, devicePixelRatioF());
        painter.drawPixmap(QPoint(x, rect.y() + (rect.height() - imageSize_.height()) / 2), image);
        x += imageSize_.width() + kImageSpacing;
    }
    painter.setPen(colour);
    painter.setFont(font());
    // QRect::right() is x + width - 1, hence the + 1: in a rect 70 wide at 0, a 16-wide image
    // leaves the text 50 from x = 20.
    painter.drawText(QRect(x, rect.y(), rect.right() + 1 - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace velorin::ui
