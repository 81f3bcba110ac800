// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The promotion dialog of the route "activityview": a picture, a title, a
// description and one button, 706 wide. The picture and the button both
// hand the localized link "virtual_bg_test_url" to the desktop, when that
// text is an http or https address, without waiting for it on the GUI
// thread, and close the dialog's window once the desktop has taken it; a
// text that is no web address opens nothing and closes it at once. When no
// program can open the link, the dialog stays and says so under the button,
// with the address (selectable, to copy). The pointer is the closed hand over
// the picture (the picture's own cursor, so nothing is left changed when the
// dialog closes under the pointer).

#include <QWidget>

class QLabel;

namespace velorin::ui {

class QDButton;

class ActivityView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 706;

    explicit ActivityView(QWidget* parent = nullptr);

    QDButton* picture() const { return picture_; }
    QDButton* button() const { return button_; }

    // Opens the link when it forms a web address, then closes the window.
    void openLinkAndClose();
    // What the dialog says when nothing could open the link; empty until then.
    QString notice() const;

private:
    void linkNotOpened(const QString& address);

    QDButton* picture_;
    QDButton* button_;
    QLabel* notice_;
    bool opening_ = false;
};

}  // namespace velorin::ui
