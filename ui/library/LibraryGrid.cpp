// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryGrid.h"

#include <algorithm>

#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/models/LibraryListModel.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {

namespace {
// The cells' own height includes 4 points above and below the thumbnail.
constexpr int kCellSlack = (LibraryItemDelegate::kCell.height() - LibraryItemDelegate::kThumbnail.height()) / 2;
// A few points that the list view's wrapping wants beyond the last cell of a row.
constexpr int kWrapSlack = 4;
}  // namespace

int LibraryGrid::columnsFor(int width) {
    return std::max(kColumns, (width - 2 * kSideMargin - kWrapSlack) / LibraryItemDelegate::kCell.width());
}

LibraryGrid::LibraryGrid(LibraryListModel* model, ThumbnailLoader* loader, QWidget* parent)
    : QListView(parent), model_(model), loader_(loader) {
    setModel(model);
    setItemDelegate(new LibraryItemDelegate(loader, this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setGridSize(LibraryItemDelegate::kCell);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    connect(loader, &ThumbnailLoader::pictureReady, viewport(), qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        hideRowsWithoutPicture(first, last);
        scheduleVisibleUpdate();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        loader_->refresh();
        hideRowsWithoutPicture(0, model_->rowCount() - 1);
        scheduleVisibleUpdate();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LibraryGrid::scheduleVisibleUpdate);
    // An item kept hovered while its menu was open: when the menu closes, the
    // pointer may be elsewhere.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        if (!heldForMenu_ || heldForMenu_->showOp()) return;
        heldForMenu_ = nullptr;
        if (!viewport()->underMouse()) hoverFromPointer();
    });
    connect(model, &QAbstractItemModel::layoutChanged, this, &LibraryGrid::scheduleVisibleUpdate);
}

void LibraryGrid::hideRowsWithoutPicture(int first, int last) {
    for (int row = first; row <= last; ++row) {
        const LocalMediaItem* item = model_->itemAt(row);
        if (item && !item->thumbnailUrl) setRowHidden(row, true);
    }
}

QRect LibraryGrid::cellRect(int row) const {
    const QRect rect = visualRect(model_->index(row));
    return rect.isValid() ? rect.translated(viewport()->pos()) : QRect();
}

QSet<QString> LibraryGrid::visiblePictures(int margin) const {
    QSet<QString> paths;
    const QRect area = viewport()->rect().adjusted(0, -margin, 0, margin);
    for (int row = 0; row < model_->rowCount(); ++row) {
        const LocalMediaItem* item = model_->itemAt(row);
        if (!item || !item->thumbnailUrl || isRowHidden(row)) continue;
        if (visualRect(model_->index(row)).intersects(area)) paths.insert(QString::fromStdString(*item->thumbnailUrl));
    }
    return paths;
}

void LibraryGrid::scheduleVisibleUpdate() {
    if (visibleUpdateQueued_) return;
    visibleUpdateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        visibleUpdateQueued_ = false;
        // The cells on screen ask for their pictures as they paint; those of
        // a screen further up and down come next, so a scroll finds them ready.
        const QSet<QString> soon = visiblePictures(viewport()->height());
        loader_->keepOnly(soon);
        loader_->prefetch(soon);
    });
}

void LibraryGrid::placeViewport() {
    // The rows of cells stay centred, whether or not the scroll bar shows.
    // Four columns are 1008 points wide with the grid's padding (four columns
    // of 243 points, 8 apart, each thumbnail centred in its column, which a
    // 251-point cell with its thumbnail 5.5 points in matches); a window wider
    // than that takes more columns, so the rows always reach from side to
    // side and a short list starts under the bar's leading edge instead of
    // floating left of the middle. A view too narrow for four shows fewer.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int cells = columnsFor(width()) * LibraryItemDelegate::kCell.width();
    const int left = (width() - cells) / 2;
    const int right = width() - left - cells - kWrapSlack - bar;
    const int top = kVerticalPadding - kCellSlack;
    if (left < 0 || right < 0) {
        setViewportMargins(0, top, 0, top);
        return;
    }
    setViewportMargins(left, top, right, top);
}

void LibraryGrid::resizeEvent(QResizeEvent* event) {
    placeViewport();
    QListView::resizeEvent(event);
    scheduleVisibleUpdate();
}

LocalMediaItem* LibraryGrid::itemAt(const QPoint& viewportPos, bool* onMoreButton) const {
    const QModelIndex index = indexAt(viewportPos);
    LocalMediaItem* item = model_->itemAt(index.row());
    if (!item || !index.isValid()) return nullptr;
    const QRect cell = visualRect(index);
    if (!LibraryItemDelegate::thumbnailRect(cell).contains(viewportPos)) return nullptr;
    if (onMoreButton) *onMoreButton = LibraryItemDelegate::moreButtonRect(cell).contains(viewportPos);
    return item;
}

void LibraryGrid::setHovered(LocalMediaItem* item) {
    if (hovered_ == item) return;
    // Set before the items announce it: their change repaints through this view.
    const QPointer<LocalMediaItem> previous = hovered_;
    hovered_ = item;
    if (previous) previous->setHover(false);
    if (item) item->setHover(true);
}

void LibraryGrid::mouseMoveEvent(QMouseEvent* event) {
    setHovered(itemAt(event->position().toPoint()));
    viewport()->setCursor(hovered_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LibraryGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    bool onMore = false;
    LocalMediaItem* item = itemAt(event->position().toPoint(), &onMore);
    if (!item) return;
    // The more button shows only while the item is hovered; under it lies the thumbnail.
    if (onMore && item->hover()) item->setShowOp(!item->showOp());
    else item->setSelected(!item->selected());
}

void LibraryGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click of its own.
    mousePressEvent(event);
}

void LibraryGrid::mouseReleaseEvent(QMouseEvent*) {}

void LibraryGrid::pointerLeft() {
    // An item whose menu is open stays hovered: the menu takes the pointer.
    if (hovered_ && hovered_->showOp()) {
        heldForMenu_ = hovered_;
        return;
    }
    setHovered(nullptr);
}

void LibraryGrid::hoverFromPointer() {
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    setHovered(viewport()->rect().contains(at) ? itemAt(at) : nullptr);
}

void LibraryGrid::leaveEvent(QEvent* event) {
    pointerLeft();
    QListView::leaveEvent(event);
}

bool LibraryGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) pointerLeft();
    return QListView::viewportEvent(event);
}

void LibraryGrid::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    if (viewport()->underMouse()) hoverFromPointer();
    scheduleVisibleUpdate();
}

}  // namespace velorin::ui
