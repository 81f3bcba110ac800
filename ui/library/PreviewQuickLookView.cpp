// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/PreviewQuickLookView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/library/MyPreview.h"
#include "ui/library/SharedPreviewPath.h"
#include "ui/widgets/EscapeCloses.h"

namespace velorin::ui {

// Fills the preview window with a MyPreview for the path shared at construction time, or with
// empty stretch on black when no file was chosen. The path is read once here, so it must be set
// before the view is made.
PreviewQuickLookView::PreviewQuickLookView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    closeWindowOnEscape(this);
    const std::string path = sharedPreviewPath();
    if (path != kNoPreviewPath) {
        preview_ = new MyPreview(path, this);
        column->addWidget(preview_, 1);
    } else {
        column->addStretch(1);
    }
}

void PreviewQuickLookView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black shows wherever no child widget paints, which is the whole view when preview_ is null.
    painter.fillRect(rect(), QD_Color::qd_black());
}

QWidget* makePreviewQuickLookView() { return new PreviewQuickLookView; }

}  // namespace velorin::ui
