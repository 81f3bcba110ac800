// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/AddBackgroundDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/AddressField.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

// Builds the fixed column of the add-background dialogs and lets subclasses fill its gaps. The
// constructor lays out everything except the add button, which the subclass makes and hands to
// setAddButton(). The two methods for extra widgets find their place by looking up the address
// field and the button row in the column, so they rely on the constructor having placed both, with
// the flexible space straight above the buttons.
QDButton* AddBackgroundDialog::plainButton(const char* captionKey, const char* colour, const char* hoverColour,
                                           QDButton::Action action, QWidget* parent) {
    // The caption and both colours are looked up once and copied into the painter, so they must be
    // known when the button is made.
    const QString caption = Resources::text(captionKey);
    const QColor normal = QD_Color::named(colour), hover = QD_Color::named(hoverColour);
    auto* button = new QDButton(
        std::move(action),
        [caption, normal, hover](QPainter& p, const QRect& rect, bool hovered, bool) {
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect), 4, 4);
            p.fillPath(shape, hovered ? hover : normal);
            p.setPen(QD_Color::qd_white());
            p.setFont(ui::font(TextStyle::body));
            p.drawText(rect, Qt::AlignCenter, caption);
        },
        parent);
    button->setFixedSize(110, 28);
    return button;
}

AddBackgroundDialog::AddBackgroundDialog(const Texts& texts, Binding<QString> address, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    fillBackground(this, QD_Color::qd_black_1());
    auto* column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(0, 36, 0, 16);
    column->setSpacing(0);
    column->addWidget(imageLabel(Resources::asset(texts.icon), this), 0, Qt::AlignHCenter);
    column->addSpacing(7);
    auto* title = textLabel(Resources::text(texts.titleKey), ui::font(TextStyle::title, QFont::Bold), QD_Color::qd_white(), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* description = description_ =
        textLabel(Resources::text(texts.descriptionKey), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setFixedWidth(AddressField::kWidth);
    // A centred item gets its size hint, not its height for the width: give the
    // wrapped lines the height they need.
    description->setMinimumHeight(description->heightForWidth(AddressField::kWidth));
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addSpacing(17);
    field_ = new AddressField(Resources::text(texts.placeholderKey), std::move(address), this);
    column->addWidget(field_, 0, Qt::AlignHCenter);
    // The one stretching item of the column: it pushes the button row to the bottom edge.
    column->addStretch(1);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    buttons_->addStretch(1);
    cancel_ = plainButton("cancel_btn", "qd_black_2", "qd_black_3", [this] { closeWindow(); }, this);
    buttons_->addWidget(cancel_);
    buttons_->addStretch(1);
    column->addLayout(buttons_);
    // Escape cancels, as the button does.
    closeWindowOnEscape(this);
}

void AddBackgroundDialog::setAddButton(QDButton* add) {
    add_ = add;
    // The row holds stretch, cancel, stretch, so index 1 puts the add button left of cancel, and
    // the stretches keep the pair centred.
    buttons_->insertWidget(1, add_);
}

void AddBackgroundDialog::addBelowField(QWidget* widget) {
    // Inserted right after the field, so a second call puts its widget above the first one's.
    column_->insertWidget(column_->indexOf(field_) + 1, widget, 0, Qt::AlignHCenter);
}

void AddBackgroundDialog::fillRoomBelowField(QWidget* widget) {
    // Before the flexible space above the buttons, which keeps the room while
    // the widget is hidden and gives it all while it shows.
    const int space = column_->indexOf(buttons_) - 1;
    // The space gives up its stretch and the widget gets 1. Inserting at the same index then moves
    // the space down by one, so it still sits straight above the buttons.
    column_->setStretch(space, 0);
    column_->insertWidget(space, widget, 1, Qt::AlignHCenter);
}

// Closes the top-level window that holds the dialog, which need not be the dialog itself.
void AddBackgroundDialog::closeWindow() { window()->close(); }

}  // namespace velorin::ui
