// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/AddressAddDialog.h"

#include <QShowEvent>

namespace velorin::ui {

// Gives the same address binding to the base's field and to this class, so that a showing can
// reset what the field edits.
AddressAddDialog::AddressAddDialog(const Texts& texts, Binding<QString> address, std::function<bool()> add,
                                   QWidget* parent)
    : AddBackgroundDialog(texts, address, parent), address_(address) {
    setAddButton(plainButton("add_btn", "qd_brand", "qd_brand_1",
                             [this, add = std::move(add)] {
                                 if (add()) closeWindow();
                             },
                             this));
}

void AddressAddDialog::showEvent(QShowEvent* event) {
    AddBackgroundDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window, and must not wipe a half-typed address.
    if (!event->spontaneous()) address_.set(QString());
}

}  // namespace velorin::ui
