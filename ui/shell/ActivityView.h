// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The promotion dialog of the route "activityview": a picture, a title, a
// description and one button, 706 wide. The picture and the button both
// open the localized link "virtual_bg_test_url" in the browser, when that
// text is an http or https address, and then close the dialog's window
// either way. The pointer is the closed hand over the picture (the
// picture's own cursor, so nothing is left changed when the dialog closes
// under the pointer).

#include <QWidget>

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

private:
    QDButton* picture_;
    QDButton* button_;
};

}  // namespace velorin::ui
