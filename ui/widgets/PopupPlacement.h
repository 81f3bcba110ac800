// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a popup goes by what it belongs to: an anchor area of a widget (the
// widget itself, or a button a list draws in it), centred on a point of that
// area given in unit coordinates ((0.5, 0) is the middle of its top edge,
// (0.5, 1) of its bottom edge), `gap` points below or above that point. It is
// kept inside the widget's window where it fits there (a button at the
// window's edge would otherwise hang it over the desktop), and always inside
// the screen: on the other side when only that side has room, then going
// from the point mirrored top to bottom ((0.5, 0) becomes (0.5, 1)).
// Global coordinates.

#include <QPointF>
#include <QRect>
#include <QSize>

class QWidget;

namespace velorin::ui {

enum class PopupSide { below, above };

// Between a popup and its anchor.
inline constexpr int kPopupGap = 6;

// `area` is in `widget`'s coordinates.
QRect popupGeometry(const QWidget& widget, QRect area, QSize size, PopupSide side, QPointF unitPoint,
                    int gap = kPopupGap);

}  // namespace velorin::ui
