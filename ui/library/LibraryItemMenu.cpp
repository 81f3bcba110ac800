// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryItemMenu.h"

#include <QMouseEvent>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/library/models/LocalMediaItem.h"
#include "ui/widgets/OutsidePressRelay.h"

namespace velorin::ui {

// Styles the library's menus and runs the menu of one item. The menu holds the item weakly, so an
// entry locks it again when it is triggered, and hiding the menu writes showOp back to false if
// the item still exists. The look is shared with the view's sort menu.
void styleLibraryMenu(QMenu& menu) {
    menu.setFont(font(TextStyle::body));
    menu.setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 6px; padding: 8px 0px; }"
                                      "QMenu::item { color: %3; padding: 4px 16px; background: transparent; }"
                                      "QMenu::item:selected { color: %4; background: %2; }"
                                      "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }"
                                      "QMenu::icon { padding-left: 8px; }")
                           .arg(QD_Color::qd_black_2().name(), QD_Color::qd_black_3().name(),
                                QD_Color::qd_white_1().name(), QD_Color::qd_white().name()));
}

LibraryItemMenu::LibraryItemMenu(const std::shared_ptr<LocalMediaItem>& item, Actions actions,
                                 std::function<QRect()> moreButton, QWidget* parent)
    : QMenu(parent), item_(item), moreButton_(std::move(moreButton)) {
    setAttribute(Qt::WA_DeleteOnClose);
    styleLibraryMenu(*this);
    // Wraps an action for its entry: it runs with a shared pointer that keeps the item alive for
    // the call, and does nothing when the item is gone or the action is empty.
    const auto run = [this](std::function<void(const std::shared_ptr<LocalMediaItem>&)> action) {
        return [this, action = std::move(action)] {
            if (auto target = item_.lock(); target && action) action(target);
        };
    };
    preview_ = addAction(Resources::text("preview"), this, run(std::move(actions.preview)));
    showInFinder_ = addAction(Resources::text("show_in_finder"), this, run(std::move(actions.showInFinder)));
    delete_ = addAction(Resources::text("delete"), this, run(std::move(actions.remove)));
    connect(this, &QMenu::aboutToHide, this, [this] {
        if (auto target = item_.lock()) target->setShowOp(false);
    });
}

void LibraryItemMenu::mousePressEvent(QMouseEvent* event) {
    // The button's area is asked for at each press, as the grid may have moved since, and the
    // press is marked before QMenu handles it and may close the menu.
    if (moreButton_) OutsidePressRelay::markAnchorPress(*this, *event, moreButton_());
    QMenu::mousePressEvent(event);
}

}  // namespace velorin::ui
