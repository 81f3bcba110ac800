// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The online-backgrounds window's content (a new model per window), right
// under the window's title bar: a 152-wide column of the seven category
// buttons, and beside it the search bar (539 x 30, Return searches the typed
// text) above the scrolling photo grid (560 wide). At least 535 high, on
// qd_black_1.
//
// Each showing (not a return from minimising) asks for page 1 of the current
// search and appends it; scrolling the last photo into view asks for the
// next page (PhotoGrid). When the photo service cannot be asked (no access
// key, or one that cannot be used), a notice in place of the photos says
// what is missing and where to set it. Escape closes the window.

#include <QWidget>

#include <vector>

#include "ui/pickers/models/WebBackgroundViewModel.h"

class QScrollArea;

namespace velorin::ui {

class NSFTextField;
class PhotoGrid;
class QDButton;
class RemoteThumbnails;
class SetupNotice;

class WebBackgroundView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 535;
    static constexpr int kCategoryWidth = 152;

    explicit WebBackgroundView(QWidget* parent = nullptr);
    ~WebBackgroundView() override;

    WebBackgroundViewModel& model() { return *model_; }
    const std::vector<QDButton*>& categoryButtons() const { return categories_; }
    NSFTextField* searchField() const { return search_; }
    PhotoGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }
    RemoteThumbnails& thumbnails() { return *thumbnails_; }
    SetupNotice* notice() const { return notice_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeCategoryColumn();
    QWidget* makeSearchBar();
    void followViewport();
    void showServiceFault();

    WebBackgroundViewModel* model_;
    RemoteThumbnails* thumbnails_;
    std::vector<QDButton*> categories_;
    NSFTextField* search_ = nullptr;
    PhotoGrid* grid_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SetupNotice* notice_ = nullptr;
};

}  // namespace velorin::ui
