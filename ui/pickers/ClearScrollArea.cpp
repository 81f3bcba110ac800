// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/ClearScrollArea.h"

namespace velorin::ui {

// Wraps a widget in a scroll area that owns it from then on, resizes it along with the viewport,
// and leaves both viewport and widget without a background fill.
QScrollArea* clearScrollArea(QWidget* content, Qt::ScrollBarPolicy vertical, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(vertical);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    return scroll;
}

}  // namespace velorin::ui
