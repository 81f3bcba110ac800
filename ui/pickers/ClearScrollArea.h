// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pickers' scroll views: no frame, no horizontal scrolling, and nothing
// painted of their own, so the panel's ground shows through behind `content`.

#include <QScrollArea>

namespace velorin::ui {

QScrollArea* clearScrollArea(QWidget* content, Qt::ScrollBarPolicy vertical, QWidget* parent);

}  // namespace velorin::ui
