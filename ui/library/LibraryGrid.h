// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's grid: four columns of cells, 1008 points wide and centred,
// or more columns where the view is wider (as many as fit between the
// library bars' 36-point side margins), so that its rows reach across a
// maximised window; built lazily by a list view over the library's list model. The pointer over
// a thumbnail marks its item hovered; a click on the thumbnail toggles the
// item's selection, a click on its more button the item's menu. Cells of items
// without a picture path are hidden.

#include <QListView>
#include <QPointer>
#include <QSet>

namespace velorin::ui {

class LibraryListModel;
class LocalMediaItem;
class ThumbnailLoader;

class LibraryGrid : public QListView {
    Q_OBJECT

public:
    static constexpr int kColumns = 4;
    static constexpr int kVerticalPadding = 20;
    // The side margins of the bars above and below the grid.
    static constexpr int kSideMargin = 36;

    // How many columns the rows of a view `width` points wide are laid out
    // for: four, or more where more fit between the side margins.
    static int columnsFor(int width);

    LibraryGrid(LibraryListModel* model, ThumbnailLoader* loader, QWidget* parent = nullptr);

    LibraryListModel* listModel() const { return model_; }
    ThumbnailLoader* loader() const { return loader_; }
    // The paths of the pictures of the cells on screen now, and of those
    // within `margin` points above or below the screen.
    QSet<QString> visiblePictures(int margin = 0) const;
    // Where the cell of `row` lies, in this widget's coordinates.
    QRect cellRect(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    LocalMediaItem* itemAt(const QPoint& viewportPos, bool* onMoreButton = nullptr) const;
    void setHovered(LocalMediaItem* item);
    void pointerLeft();
    void hoverFromPointer();
    void placeViewport();
    void hideRowsWithoutPicture(int first, int last);
    void scheduleVisibleUpdate();

    LibraryListModel* model_;
    ThumbnailLoader* loader_;
    QPointer<LocalMediaItem> hovered_;
    QPointer<LocalMediaItem> heldForMenu_;
    bool visibleUpdateQueued_ = false;
};

}  // namespace velorin::ui
