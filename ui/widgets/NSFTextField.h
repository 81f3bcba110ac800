// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's single-line text input: a QLineEdit whose text is centred
// vertically with side paddings and whose focus ring follows its cell
// (NSFTextFieldCell), and which reports the start and end of editing.
//
// onFocusChange(true) runs when the field gains the keyboard focus; (false)
// once per editing session, when Return is pressed or the focus moves to
// another widget. The focus leaving with its window (another window becomes
// active) ends nothing, and its return starts nothing. A refused focus (a
// disabled field, one that takes no focus) reports nothing. Typing after
// Return starts a new session without a new (true).
//
// Focus ring while focused: none when the cell's `focusEnable` is false;
// a ring along the frame inset by 1 with corners of the cell's `focusRadius`
// when that is not 0; else the style's own. setFocusRingsDisabled(true) turns
// every ring of every field off, process-wide; the application sets it.

#include <QColor>
#include <QLineEdit>

#include <functional>

#include "ui/widgets/NSFTextFieldCell.h"

namespace velorin::ui {

class NSFTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit NSFTextField(QWidget* parent = nullptr);

    std::function<void(bool)> onFocusChange = [](bool) {};

    // The cell's paddings and focus ring; call refreshCell() after changing it.
    NSFTextFieldCell& cell() { return cell_; }
    const NSFTextFieldCell& cell() const { return cell_; }
    void setCell(const NSFTextFieldCell& cell);
    void refreshCell();

    // A frame round the field (the style's line-edit frame).
    void setBordered(bool bordered) { setFrame(bordered); }
    bool isBordered() const { return hasFrame(); }
    // Whether the field fills its background, and with which colour.
    void setDrawsBackground(bool draws);
    bool drawsBackground() const { return drawsBackground_; }
    void setBackgroundColor(const QColor& colour);
    QColor backgroundColor() const { return backgroundColor_; }
    void setTextColor(const QColor& colour);
    // A number the caller names the field by.
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

    // Whether the text area is taller than a line of text, so the paddings apply.
    bool paddingApplies() const;
    // Whether a focus ring of the field's own (the cell's rounded one) shows now.
    bool drawsOwnFocusRing() const;

    static void setFocusRingsDisabled(bool disabled);
    static bool focusRingsDisabled();

protected:
    void initStyleOption(QStyleOptionFrame* option) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyColours();
    void endEditing();

    NSFTextFieldCell cell_;
    bool drawsBackground_ = true;
    QColor backgroundColor_;
    int tag_ = 0;
    bool editing_ = false;
    bool focusWentWithWindow_ = false;
};

}  // namespace velorin::ui
