// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The resolution and microphone lists of the toolbar: a popover below its
// button with one row per item (a 4 x 4 qd_brand dot that keeps its place
// while hidden and shows for the selected item, then the item's name in
// qd_white_1), 4 points of space above the rows and 8 below. A click on a
// row closes the list and chooses that item; while open, the list follows
// the controller's changes (refresh()). With no item it shows its empty text
// in place of the rows, in qd_white_1 where the names stand.

#include <QString>

#include <functional>
#include <vector>

#include "ui/home/Popover.h"

namespace velorin::ui {

class QDButton;

class SelectionListPopover : public Popover {
    Q_OBJECT

public:
    struct Row {
        QString name;  // as shown
        bool selected = false;
        std::function<void()> choose;
    };
    using Rows = std::function<std::vector<Row>()>;

    SelectionListPopover(QWidget* anchor, Rows rows, std::function<void()> hidden, QString emptyText = {});

    // Builds the rows again from the list as it is now.
    void refresh();
    // The rows' buttons and whether each one's dot shows.
    const std::vector<QDButton*>& buttons() const { return buttons_; }
    const std::vector<bool>& dots() const { return dots_; }
    // The empty text's line while the list has no item; null otherwise.
    QWidget* emptyLine() const { return rowWidgets_.size() == 1 && buttons_.empty() ? rowWidgets_.front() : nullptr; }

private:
    Rows rows_;
    QString emptyText_;
    std::vector<QDButton*> buttons_;
    std::vector<QWidget*> rowWidgets_;
    std::vector<bool> dots_;
};

}  // namespace velorin::ui
