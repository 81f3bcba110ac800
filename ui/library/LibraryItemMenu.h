// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The menu of one library item, above its more button: "preview",
// "show_in_finder" and "delete". It lives while the item's showOp is true;
// closing it writes false there. It holds the item weakly. A click beside it
// closes it and goes on to what it landed on; a click on the more button
// only closes it.

#include <QMenu>

#include <functional>
#include <memory>

namespace velorin::ui {

class LocalMediaItem;

class LibraryItemMenu : public QMenu {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const std::shared_ptr<LocalMediaItem>&)> preview, showInFinder, remove;
    };

    // `moreButton` is the more button's area in global coordinates.
    LibraryItemMenu(const std::shared_ptr<LocalMediaItem>& item, Actions actions, std::function<QRect()> moreButton,
                    QWidget* parent = nullptr);

    std::shared_ptr<LocalMediaItem> item() const { return item_.lock(); }
    QAction* previewAction() const { return preview_; }
    QAction* showInFinderAction() const { return showInFinder_; }
    QAction* deleteAction() const { return delete_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::weak_ptr<LocalMediaItem> item_;
    std::function<QRect()> moreButton_;
    QAction* preview_;
    QAction* showInFinder_;
    QAction* delete_;
};

// The look of the library's menus: the dark panel, body text in qd_white_1,
// 16 points at the sides and 8 above and below.
void styleLibraryMenu(QMenu& menu);

}  // namespace velorin::ui
