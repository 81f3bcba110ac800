// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hint of the dialogs' address fields: a text behind a field that draws
// no background of its own, left-aligned 15 in from the field's sides, in
// qd_white_1 and this widget's font. It is shown exactly while
// `showPlaceHolder` is set; the callers set that from "the text is empty" on
// each update. The hint is shown as it stands (the callers localize it) and
// is transparent for the mouse, so a click on it reaches the field.
//
// The field keeps its own placeholder empty: this hint is not QLineEdit's.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace velorin::ui {

class PlaceholderStyle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kInset = 15;

    // Wraps `content` (made a child of this widget, which takes its size).
    PlaceholderStyle(QWidget* content, bool showPlaceHolder, const QString& placeholder, QWidget* parent = nullptr);

    void setShowPlaceHolder(bool show);
    bool showPlaceHolder() const { return show_; }
    void setPlaceholder(const QString& placeholder);
    const QString& placeholder() const { return placeholder_; }

    QWidget* content() const { return content_; }
    QLabel* hint() const { return hint_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void place();

    QWidget* content_;
    QLabel* hint_;
    QString placeholder_;
    bool show_ = false;
};

}  // namespace velorin::ui
