// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/PopupPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velorin::ui {

QRect popupGeometry(const QWidget& widget, QRect area, QSize size, PopupSide side, QPointF unitPoint, int gap) {
    const QPoint point = widget.mapToGlobal(
        QPointF(area.left() + area.width() * unitPoint.x(), area.top() + area.height() * unitPoint.y()).toPoint());
    const int belowY = point.y() + gap;
    const int aboveY = point.y() - gap - size.height();
    QPoint topLeft(point.x() - size.width() / 2, side == PopupSide::below ? belowY : aboveY);
    const QWidget* window = widget.window();
    const QRect inWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (size.width() <= inWindow.width())
        topLeft.setX(std::clamp(topLeft.x(), inWindow.left(), inWindow.right() - size.width() + 1));
    if (const QScreen* screen = widget.screen()) {
        const QRect area = screen->availableGeometry();
        // The other side when this one leaves the screen and that one does not.
        if (side == PopupSide::above && aboveY < area.top() && belowY + size.height() - 1 <= area.bottom())
            topLeft.setY(belowY);
        if (side == PopupSide::below && belowY + size.height() - 1 > area.bottom() && aboveY >= area.top())
            topLeft.setY(aboveY);
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    }
    return {topLeft, size};
}

}  // namespace velorin::ui
