// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/shell/Resources.h"
#include "ui/shell/TextStyle.h"

namespace velorin::ui {

namespace {
constexpr int kImageSpacing = 4;
}

LibraryButton::LibraryButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setFont(ui::font(TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void LibraryButton::setImage(std::string assetName, QSize size) {
    image_ = std::move(assetName);
    imageSize_ = size;
    updateGeometry();
    update();
}

void LibraryButton::setChosen(bool chosen) {
    chosen_ = chosen;
    update();
}

QColor LibraryButton::currentColour() const {
    if (chosen_ && look_.chosen) return *look_.chosen;
    if (hovered_ && look_.hovered) return *look_.hovered;
    if (isDown() && look_.pressed) return *look_.pressed;
    return look_.plain;
}

QSize LibraryButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (!image_.empty()) {
        width += imageSize_.width() + (text().isEmpty() ? 0 : kImageSpacing);
        height = std::max(height, imageSize_.height());
    }
    return {width, height};
}

void LibraryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = currentColour();
    int x = 0;
    if (!image_.empty()) {
        const QPixmap image = Resources::tinted(image_, colour, imageSize_, devicePixelRatioF());
        painter.drawPixmap(QPoint(0, (height() - imageSize_.height()) / 2), image);
        x = imageSize_.width() + kImageSpacing;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void LibraryButton::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
}

void LibraryButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void LibraryButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void LibraryButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() != Qt::NoButton) setHovered(rect().contains(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

}  // namespace velorin::ui
