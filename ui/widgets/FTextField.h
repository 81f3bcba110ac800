// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text field of the dialogs: a container (300 x 50 when made) holding one
// NSFTextField, kept at the container's lower-left corner when the container
// is resized, bound two ways to a text.
//
// - Made with its own placeholder (QLineEdit's), a white background, then the
//   caller's `setting` (styles the field once) and `focusChange` (the field's
//   editing reports); then one refresh().
// - refresh() is the view's update: the caller's `update` runs on the field,
//   then the field shows the bound text. A resize of the container is an
//   update too (after the field kept its corner), so an update step that
//   sizes the field from the container follows it. The text is set only when it
//   differs, because setting it moves the cursor to the end and clears the
//   selection and the undo history, which a model update while typing must
//   not do.
// - Each edit by the user (each keystroke) writes the field's text to the
//   binding at once.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "ui/base/Binding.h"
#include "ui/widgets/NSFTextField.h"

namespace velorin::ui {

class FTextField : public QWidget {
    Q_OBJECT

public:
    using FieldStep = std::function<void(NSFTextField&)>;

    FTextField(QString placeholder, Binding<QString> text, FieldStep setting = {}, FieldStep update = {},
               std::function<void(bool)> focusChange = {}, QWidget* parent = nullptr);

    NSFTextField* field() const { return field_; }
    const QString& placeholder() const { return placeholder_; }

    void refresh();

    QSize sizeHint() const override { return {300, 50}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString placeholder_;
    Binding<QString> text_;
    FieldStep update_;
    QPointer<NSFTextField> field_;
    int laidOutHeight_ = 50;  // the height the field was last placed for
};

}  // namespace velorin::ui
