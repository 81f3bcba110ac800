// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A notice in a window whose service is not set up: what is missing in one
// title-3 line (qd_white) and, under it, where to set it in body text
// (qd_white_1, wrapped, selectable so the file's path can be copied), both
// centred on the window's own background. The body's "%1" is the path of the
// user defaults file.

#include <QString>
#include <QWidget>

class QLabel;

namespace velorin::ui {

class SetupNotice : public QWidget {
public:
    explicit SetupNotice(QWidget* parent = nullptr);

    // Shows the two texts, or hides the notice when the title is empty;
    // answers whether it is shown.
    bool showTexts(const QString& title, const QString& body);
    QString title() const;
    QString body() const;

private:
    QLabel* title_;
    QLabel* body_;
};

}  // namespace velorin::ui
