// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An add-background dialog whose add button takes the address at once: the
// model's add() answers whether it posted a background, which closes the
// window; a refused address leaves the dialog open, the field showing the
// address as the model left it. Each showing empties the address.

#include <functional>

#include "ui/pickers/AddBackgroundDialog.h"

namespace velorin::ui {

class AddressAddDialog : public AddBackgroundDialog {
    Q_OBJECT

protected:
    AddressAddDialog(const Texts& texts, Binding<QString> address, std::function<bool()> add, QWidget* parent);

    void showEvent(QShowEvent* event) override;

private:
    Binding<QString> address_;
};

}  // namespace velorin::ui
