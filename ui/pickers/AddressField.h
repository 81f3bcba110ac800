// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The address field of the add-background dialogs: 378 x 38, a rounded
// qd_black_1 frame (radius 4) stroked in qd_white_1, holding a text field in
// the system font of 14 points, white, without border or background, with
// 10-point paddings, bound two ways to an address. The hint (PlaceholderStyle)
// shows exactly while the address is empty. Return in the field does nothing.

#include <QString>
#include <QWidget>

#include "ui/base/Binding.h"

namespace velorin::ui {

class FTextField;
class NSFTextField;
class PlaceholderStyle;

class AddressField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 378;
    static constexpr int kHeight = 38;

    AddressField(const QString& hint, Binding<QString> address, QWidget* parent = nullptr);

    // Shows the bound address (after the model changed it) and the hint with it.
    void refresh();

    NSFTextField* field() const;
    PlaceholderStyle* hint() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<QString> address_;
    FTextField* text_ = nullptr;
    PlaceholderStyle* style_ = nullptr;
};

}  // namespace velorin::ui
