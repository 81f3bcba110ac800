// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/CellGrid.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace velorin::ui {

// Lays cells out by arithmetic alone: cellRect maps an index to a rectangle, and cellAt and
// cellsIn invert it for the pointer and for repaints, so no per-cell widgets exist. Mouse events
// become a Spot (index and part) through spotAt, and setHover keeps the current one in hover_,
// repaints what changed and calls hovered_. A press stores its Spot in press_, and the release
// compares it with the Spot then under the pointer before calling clicked_. What a cell looks like
// and where its inner part lies come from the owner's callbacks, which receive the same cellRect.
CellGrid::CellGrid(QSize cell, Painter painter, QWidget* parent)
    : QWidget(parent), cell_(cell), painter_(std::move(painter)) {
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    // The height-for-width flag makes a layout ask heightForWidth, so the grid gets the height its
    // rows need.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CellGrid::setCount(int count) {
    count_ = std::max(0, count);
    // A hover or press past the new end is dropped here without calling hovered_, as its index no
    // longer names a cell.
    if (hover_ && hover_->index >= count_) hover_.reset();
    if (press_ && press_->index >= count_) press_.reset();
    updateGeometry();
    update();
}

void CellGrid::updateCell(int index) {
    // The rectangle is rounded outward and widened by one pixel, so antialiased edges are
    // repainted too. An index out of range is ignored.
    if (index >= 0 && index < count_) update(cellRect(index).toAlignedRect().adjusted(-1, -1, 1, 1));
}

QRectF CellGrid::cellRect(int index) const {
    // Two columns share what the 8 of spacing leaves. At width 200 with 92 x 80 cells a column is
    // 96 wide, so index 3 (row 1, column 1) starts at x = 104 + 2 = 106 and y = 84.
    const double columnWidth = (width() - kColumnSpacing * (kColumns - 1)) / double(kColumns);
    const int row = index / kColumns, column = index % kColumns;
    const double x = column * (columnWidth + kColumnSpacing) + (columnWidth - cell_.width()) / 2;
    const double y = row * (cell_.height() + kRowSpacing);
    return {x, y, double(cell_.width()), double(cell_.height())};
}

std::optional<int> CellGrid::cellAt(QPointF point) const {
    // The division counts the gap below a row as part of that row; the contains test then rejects
    // points in the gap or beside a centred cell.
    const int row = int(point.y() / (cell_.height() + kRowSpacing));
    for (int column = 0; column < kColumns; ++column) {
        const int index = row * kColumns + column;
        if (index < count_ && cellRect(index).contains(point)) return index;
    }
    return std::nullopt;
}

std::vector<int> CellGrid::cellsIn(const QRect& region) const {
    std::vector<int> cells;
    const int rowHeight = cell_.height() + kRowSpacing;
    // QRect::bottom() is the last row of pixels inside the region, so no extra row is added. With
    // rows 84 apart, a region from y = 90 to 189 covers rows 1 and 2.
    const int first = std::max(0, region.top() / rowHeight), last = region.bottom() / rowHeight;
    for (int row = first; row <= last; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const int index = row * kColumns + column;
            if (index < count_ && cellRect(index).intersects(region)) cells.push_back(index);
        }
    return cells;
}

int CellGrid::heightForWidth(int) const {
    // Rounds up, so an odd last cell gets its own row: 5 cells of height 80 make 3 rows and 3 * 80
    // + 2 * 4 = 248. The width plays no part because cells never scale.
    const int rows = (count_ + kColumns - 1) / kColumns;
    return rows == 0 ? 0 : rows * cell_.height() + (rows - 1) * kRowSpacing;
}

QSize CellGrid::sizeHint() const { return {kColumns * cell_.width() + kColumnSpacing, heightForWidth(0)}; }

QSize CellGrid::minimumSizeHint() const { return sizeHint(); }

void CellGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int index : cellsIn(event->rect())) {
        CellState state;
        state.hovered = hover_ && hover_->index == index && hover_->part == Part::cell;
        state.innerHovered = hover_ && hover_->index == index && hover_->part == Part::inner;
        // The callback may change pen, font or clip freely; restoring keeps that from reaching the
        // next cell.
        painter.save();
        painter_(painter, index, cellRect(index), state);
        painter.restore();
    }
}

std::optional<CellGrid::Spot> CellGrid::spotAt(QPointF point) const {
    const auto index = cellAt(point);
    if (!index) return std::nullopt;
    // The inner part is asked for anew on each lookup, so it may depend on the present hover. It
    // wins over the cell beneath it.
    if (inner_) {
        if (const auto inner = inner_(*index, cellRect(*index)); inner && inner->contains(point))
            return Spot{*index, Part::inner};
    }
    return Spot{*index, Part::cell};
}

void CellGrid::setHover(std::optional<Spot> spot) {
    if (spot == hover_) return;
    const auto before = hover_;
    // hover_ is set before the callbacks run, so one that looks up the inner part or repaints
    // already meets the new state.
    hover_ = spot;
    if (before) updateCell(before->index);
    if (spot) updateCell(spot->index);
    const std::optional<int> left = before ? std::optional(before->index) : std::nullopt;
    const std::optional<int> entered = spot ? std::optional(spot->index) : std::nullopt;
    // Moving between the parts of one cell repaints it but is no entering or leaving. Between two
    // cells, the old one is reported left before the new one is entered.
    if (left != entered) {
        if (left && hovered_) hovered_(*left, false);
        if (entered && hovered_) hovered_(*entered, true);
    }
}

void CellGrid::mouseMoveEvent(QMouseEvent* event) {
    setHover(spotAt(event->position()));
    // An inner part that comes or goes with the hover (a close mark) changes
    // what lies under the pointer.
    setHover(spotAt(event->position()));
}

void CellGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Hover is brought up to date first, because it may make an inner part appear; the press is
    // then looked up against that state.
    setHover(spotAt(event->position()));
    press_ = spotAt(event->position());
}

void CellGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // press_ is emptied before clicked_ runs, so the press is used up even if the callback changes
    // or hides the grid.
    const auto pressed = std::exchange(press_, std::nullopt);
    const auto released = spotAt(event->position());
    if (pressed && pressed == released && clicked_) clicked_(pressed->index, pressed->part);
}

void CellGrid::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHover(std::nullopt);
}

void CellGrid::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A press cut short by hiding must not pair with a later release. Ending the hover through
    // setHover also tells the listener that the cell was left.
    press_.reset();
    setHover(std::nullopt);
}

GridScroll makeGridScroll(QWidget* parent) {
    GridScroll out;
    out.scroll = new QScrollArea(parent);
    out.scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets the grid's columns stretch; with the
    // horizontal bar off, nothing could scroll sideways.
    out.scroll->setWidgetResizable(true);
    out.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    out.scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    out.scroll->viewport()->setAutoFillBackground(false);
    out.content = new QWidget(out.scroll);
    out.inner = new QVBoxLayout(out.content);
    out.inner->setContentsMargins(0, 0, 0, 0);
    out.inner->setSpacing(6);
    // QScrollArea wants the content's layout in place before it takes the widget, and it owns the
    // widget from then on.
    out.scroll->setWidget(out.content);
    return out;
}

}  // namespace velorin::ui
