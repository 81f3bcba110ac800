// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/FTextField.h"

#include <QResizeEvent>

namespace velorin::ui {

FTextField::FTextField(QString placeholder, Binding<QString> text, FieldStep setting, FieldStep update,
                       std::function<void(bool)> focusChange, QWidget* parent)
    : QWidget(parent), placeholder_(std::move(placeholder)), text_(std::move(text)), update_(std::move(update)) {
    resize(300, 50);
    auto* field = new NSFTextField(this);
    field_ = field;
    field->setGeometry(rect());
    field->setPlaceholderText(placeholder_);
    field->setBackgroundColor(Qt::white);
    connect(field, &QLineEdit::textEdited, this, [this](const QString& edited) {
        if (text_.set) text_.set(edited);
    });
    if (setting) setting(*field);
    field->onFocusChange = focusChange ? std::move(focusChange) : [](bool) {};
    refresh();
}

void FTextField::refresh() {
    if (!field_) return;
    if (update_) update_(*field_);
    const QString bound = text_.get ? text_.get() : QString();
    if (field_->text() != bound) field_->setText(bound);
}

void FTextField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Flexible right and top margins: the field keeps its size and its
    // distance to the bottom-left corner.
    const int dy = event->size().height() - laidOutHeight_;
    laidOutHeight_ = event->size().height();
    if (field_ && dy != 0) field_->move(field_->x(), field_->y() + dy);
    // A new size is a new layout of the view: the caller's update places the field again.
    refresh();
}

}  // namespace velorin::ui
