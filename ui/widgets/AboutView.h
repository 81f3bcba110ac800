// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The about window's content: the product logo, name and version, a
// description, a link to the product's home page and a closing line, in a
// column 480 wide whose height follows its content. The link opens the
// address of "home_url" in the browser (a notice under it says when no
// program can). Escape closes the window.

#include <QWidget>

namespace velorin::ui {

class QDButton;

class AboutView : public QWidget {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);

    QDButton* link() const { return link_; }

private:
    QDButton* link_ = nullptr;
};

}  // namespace velorin::ui
