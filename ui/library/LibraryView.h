// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media library, laid over the home view while the home controller's
// showLibary is true: a top bar (back, the tabs all / photo / video with their
// underline, the sort menu), the grid of thumbnails, and a bottom bar (clean
// library, the number of files and their size).
//
// The view keeps the chosen tab, the sort marks and the underline's place; the
// list and every file operation are the model's. Each time it comes on screen
// it starts again from tab all, underline -82 / 20, sort marks date and
// ascending, and loads everything; when it leaves it empties the list. Every
// load, the first and each tab's, lists in the order the sort rows mark.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ui/library/models/MediaType.h"
#include "ui/library/models/SortType.h"

class QLabel;
class QMenu;
class QMessageBox;
class QVariantAnimation;

namespace velorin::ui {

class LibaryViewModel;
class LibraryButton;
class LibraryGrid;
class LibraryItemMenu;
class LocalMediaItem;
class TabUnderline;
class ThumbnailLoader;

class LibraryView : public QWidget {
    Q_OBJECT

public:
    // Writes the flag that shows the view (the home controller's showLibary).
    using PresentedBinding = std::function<void(bool)>;

    struct Tab {
        MediaType kind;
        qreal offset;  // of the underline from the view's centre
        qreal width;   // of the underline
    };
    static const Tab kTabs[3];
    static QString tabText(MediaType kind);

    LibraryView(LibaryViewModel* model, PresentedBinding setPresented, QWidget* parent = nullptr);
    ~LibraryView() override;

    LibaryViewModel* model() const { return model_; }
    MediaType chosenTab() const { return tab_; }
    qreal slideOffsetX() const { return slideOffsetX_; }
    qreal slideWidth() const { return slideWidth_; }
    SortType sortType() const { return sortType_; }
    bool sortDes() const { return sortDes_; }

    // The parts, for the home view's layout and for tests.
    LibraryButton* backButton() const { return back_; }
    LibraryButton* tabButton(MediaType kind) const;
    LibraryButton* sortButton() const { return sortButton_; }
    QMenu* sortMenu() const { return sortMenu_; }
    LibraryButton* cleanButton() const { return clean_; }
    QLabel* countLabel() const { return count_; }
    QLabel* sizeLabel() const { return size_; }
    LibraryGrid* grid() const { return grid_; }
    TabUnderline* underline() const { return underline_; }
    // The open item menu and clean-library confirmation, if any.
    LibraryItemMenu* itemMenu() const;
    QMessageBox* confirmation() const;

    // The count text: "0 file", "1 file", "2 files".
    static QString countText(int fileCount);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeTopBar();
    QWidget* makeBottomBar();
    void buildSortMenu();
    void chooseTab(MediaType kind, bool animated);
    void chooseSort(SortType type);
    void chooseDirection(bool descending);
    void markSortRows();
    void slideUnderline(qreal offset, qreal width, bool animated);
    void showTotals();
    void itemsChanged(int first, int last);
    void openItemMenu(LocalMediaItem* item, int row);
    void showConfirmation(bool shown);
    std::shared_ptr<LocalMediaItem> shared(const LocalMediaItem* item) const;

    LibaryViewModel* model_;
    PresentedBinding setPresented_;
    ThumbnailLoader* loader_;

    MediaType tab_ = MediaType::all;
    qreal slideOffsetX_ = -82;
    qreal slideWidth_ = 20;
    SortType sortType_ = SortType::date;
    bool sortDes_ = false;

    LibraryButton* back_ = nullptr;
    LibraryButton* tabs_[3] = {};
    LibraryButton* sortButton_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QAction* sortRows_[4] = {};  // size, date, ascending, descending
    TabUnderline* underline_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    LibraryGrid* grid_ = nullptr;
    LibraryButton* clean_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* size_ = nullptr;
    QPointer<LibraryItemMenu> itemMenu_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace velorin::ui
