// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/PopupPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velorin::ui {

QRect popupGeometry(const QWidget& widget, QRect area, QSize size, PopupSide side, QPointF unitPoint, int gap) {
    const auto at = [&](double unitY) {
        return widget.mapToGlobal(
            QPointF(area.left() + area.width() * unitPoint.x(), area.top() + area.height() * unitY).toPoint());
    };
    const QPoint point = at(unitPoint.y());
    // The other side goes from the point mirrored top to bottom, so it
    // leaves the anchor free too.
    const QPoint mirrored = at(1.0 - unitPoint.y());
    const bool below = side == PopupSide::below;
    const int belowY = (below ? point : mirrored).y() + gap;
    const int aboveY = (below ? mirrored : point).y() - gap - size.height();
    QPoint topLeft(point.x() - size.width() / 2, below ? belowY : aboveY);
    const QWidget* window = widget.window();
    const QRect inWindow(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (size.width() <= inWindow.width())
        topLeft.setX(std::clamp(topLeft.x(), inWindow.left(), inWindow.right() - size.width() + 1));
    if (const QScreen* screen = widget.screen()) {
        const QRect free = screen->availableGeometry();
        // The other side when this one leaves the screen and that one does not.
        if (!below && aboveY < free.top() && belowY + size.height() - 1 <= free.bottom()) topLeft.setY(belowY);
        if (below && belowY + size.height() - 1 > free.bottom() && aboveY >= free.top()) topLeft.setY(aboveY);
        topLeft.setX(std::clamp(topLeft.x(), free.left(), std::max(free.left(), free.right() - size.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), free.top(), std::max(free.top(), free.bottom() - size.height() + 1)));
    }
    return {topLeft, size};
}

}  // namespace velorin::ui
