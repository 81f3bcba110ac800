// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one design of the three add-background dialogs: 428 x 316 on
// qd_black_1, a column of the icon (36 from the top), the title (bold, 7
// below), the description (8 below), the address field (16 below), and at the
// bottom (16 up) the add and cancel buttons side by side. Subclasses give the
// texts, the icon, the address binding and the add button; cancel, or
// Escape, closes the window and adds nothing. The add button has no shortcut
// and Return adds nothing.

#include <QString>
#include <QWidget>

#include <functional>

#include "ui/base/Binding.h"
#include "ui/widgets/QDButton.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velorin::ui {

class AddressField;

class AddBackgroundDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 428;
    static constexpr int kHeight = 316;

    struct Texts {
        const char* icon;
        const char* titleKey;
        const char* descriptionKey;
        const char* placeholderKey;
    };

    AddressField* addressField() const { return field_; }
    QDButton* addButton() const { return add_; }
    QDButton* cancelButton() const { return cancel_; }

    // A 110 x 28 button with a caption on a rounded colour that follows the
    // hover only (pressing changes nothing).
    static QDButton* plainButton(const char* captionKey, const char* colour, const char* hoverColour,
                                 QDButton::Action action, QWidget* parent);

protected:
    AddBackgroundDialog(const Texts& texts, Binding<QString> address, QWidget* parent);

    // Puts the add button in its place (called once by the subclass).
    void setAddButton(QDButton* add);
    QLabel* description() const { return description_; }
    // Puts `widget` under the address field, centred, in the room above the buttons.
    void addBelowField(QWidget* widget);
    // Gives `widget` the whole room between the address field and the buttons
    // (below what addBelowField put there).
    void fillRoomBelowField(QWidget* widget);
    // Closes the dialog's window.
    void closeWindow();

private:
    QLabel* description_ = nullptr;
    AddressField* field_ = nullptr;
    QDButton* add_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QDButton* cancel_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

}  // namespace velorin::ui
