// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/PlaceholderStyle.h"

#include <QEvent>

#include <algorithm>

#include "ui/base/QD_Color.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

// Stacks a hint label under a field and keeps both laid out together. The wrapper first takes the
// field's size; from then on place stretches the field over the wrapper and positions the hint,
// and it runs again after a resize, a new text or a font change. The visibility of the hint
// follows show_ alone, never the field's text.
PlaceholderStyle::PlaceholderStyle(QWidget* content, bool showPlaceHolder, const QString& placeholder,
                                   QWidget* parent)
    : QWidget(parent), content_(content), placeholder_(placeholder), show_(showPlaceHolder) {
    hint_ = textLabel(placeholder_, font(), QD_Color::qd_white_1(), this);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hint_->setContentsMargins(kInset, 0, kInset, 0);
    content_->setParent(this);
    // The hint lies under the field.
    hint_->lower();
    hint_->setVisible(show_);
    resize(content_->size());
    place();
}

void PlaceholderStyle::setShowPlaceHolder(bool show) {
    show_ = show;
    hint_->setVisible(show_);
}

void PlaceholderStyle::setPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    hint_->setText(placeholder_);
    place();
}

QSize PlaceholderStyle::sizeHint() const { return content_->sizeHint(); }

void PlaceholderStyle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PlaceholderStyle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The label was given its font explicitly, so a new one is handed on before place measures
        // the text.
        hint_->setFont(font());
        place();
    }
}

void PlaceholderStyle::place() {
    content_->setGeometry(rect());
    // Leading alignment: left edge, centred vertically, no wider than the field.
    const QSize wanted = hint_->sizeHint();
    // A hint wanting 200 x 16 in a wrapper of 150 x 40 gets a width of 150 and sits at y 12.
    const int width = std::min(wanted.width(), this->width());
    hint_->setGeometry(0, (height() - wanted.height()) / 2, width, wanted.height());
}

}  // namespace velorin::ui
