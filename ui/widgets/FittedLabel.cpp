// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/FittedLabel.h"

namespace velorin::ui {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
}

void FittedLabel::setFullText(const QString& text) {
    full_ = text;
    fit();
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::fit() {
    QString shown = full_;
    setText(shown);
    // Drop a word at a time from the end until the lines fit the height.
    while (!shown.isEmpty() && width() > 0 && height() > 0 && heightForWidth(width()) > height()) {
        const qsizetype blank = shown.lastIndexOf(QLatin1Char(' '));
        shown = blank > 0 ? shown.left(blank).trimmed() + QChar(0x2026) : QString();
        setText(shown);
    }
    setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace velorin::ui
