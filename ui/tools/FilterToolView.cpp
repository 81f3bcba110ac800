// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/FilterToolView.h"

#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/tools/CellPictures.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// The picture's place in a cell: the top 56 points.
QPointF pictureCentre(const QRectF& cell) { return {cell.center().x(), cell.top() + kFrameSize.height() / 2}; }

// The caption may run 4 past the cell on both sides, into the column spacing. For a 92 x 80 cell
// at the origin the box is 100 wide and goes from y = 60 to 76, leaving 4 free above and below.
QRectF captionBox(const QRectF& cell) {
    return {cell.left() - 4, cell.top() + kFrameSize.height() + 4, cell.width() + 8,
            cell.height() - kFrameSize.height() - 8};
}

}  // namespace

// The view keeps no list of its own: the grid's callbacks read filterItems() by index, and the
// model's signals keep the grid's count and cells in step. Clicks go to the model, and the result
// comes back as those signals. The thumbnail size must match kPictureSize, since drawCellPicture
// stretches an image to that box.
FilterToolView::FilterToolView(FilterViewModel* filterVM, QWidget* parent)
    : QWidget(parent), filterVM_(filterVM), thumbnails_(ThumbnailLoader::Options{QSize(88, 52), 2.0}) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = textLabel(Resources::text("filter"), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    title->setContentsMargins(12, 16, 0, 8);
    column->addWidget(title);

    const GridScroll scrolling = makeGridScroll(this);
    QWidget* content = scrolling.content;
    QVBoxLayout* inner = scrolling.inner;
    inner->setContentsMargins(0, 0, 0, 16);
    grid_ = new CellGrid(
        QSize(92, kCellHeight),
        [this](QPainter& p, int i, const QRectF& cell, const CellGrid::CellState& s) { paintCell(p, i, cell, s); },
        content);
    // Only the original entry has an inner part, its whole 92 x 56 picture area. That leaves the
    // caption as the cell's own part, which is how one cell offers two actions.
    grid_->setInnerPart([this](int index, const QRectF& cell) -> std::optional<QRectF> {
        const auto& items = filterVM_->filterItems();
        if (index >= int(items.size()) || !items[index]->original) return std::nullopt;
        return centredRect(pictureCentre(cell), kFrameSize);
    });
    grid_->setClicked([this](int index, CellGrid::Part part) {
        // Copied rather than referenced, so items[index] stays valid while selectFilter runs, even
        // if the model changes its list meanwhile.
        const auto items = filterVM_->filterItems();
        if (index >= int(items.size())) return;
        if (part == CellGrid::Part::inner)
            filterVM_->clearSelection();
        else
            filterVM_->selectFilter(items[index]);
    });
    inner->addWidget(grid_);
    // Takes up spare height, so a short grid stays at the top.
    inner->addStretch(1);
    column->addWidget(scrolling.scroll, 1);

    // A new list changes the count and repaints everything; a change to one entry, handled next,
    // repaints its cell alone.
    connect(filterVM_, &FilterViewModel::filterItemsChanged, this,
            [this] { grid_->setCount(int(filterVM_->filterItems().size())); });
    connect(filterVM_, &FilterViewModel::filterItemChanged, this, [this](FilterItem* item) {
        const auto& items = filterVM_->filterItems();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].get() == item) grid_->updateCell(int(i));
    });
    connect(&thumbnails_, &ThumbnailLoader::pictureReady, this, &FilterToolView::pictureArrived);
    // The model may already hold entries whose signal went out before the connection was made.
    grid_->setCount(int(filterVM_->filterItems().size()));
}

// Brings a decoded preview to the screen: paintCell asks the loader for a path, and this repaints
// the cells using it. The original entry is passed over because its picture comes from the
// resources. The loop runs to the end, since several entries may share a path.
void FilterToolView::pictureArrived(const QString& path) {
    const auto& items = filterVM_->filterItems();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i]->original && items[i]->thumbnailUrl() &&
            QString::fromStdString(*items[i]->thumbnailUrl()) == path)
            grid_->updateCell(int(i));
}

// The index is used unchecked, so the grid's count must not exceed the model's list. Font and pen
// are set once for both branches; the grid restores the painter afterwards.
void FilterToolView::paintCell(QPainter& painter, int index, const QRectF& cell, const CellGrid::CellState& state) {
    const auto& item = *filterVM_->filterItems()[index];
    const QPointF centre = pictureCentre(cell);
    painter.setFont(ui::font(TextStyle::body));
    painter.setPen(QD_Color::qd_white_1());
    if (item.original) {
        const QRectF button = centredRect(centre, kFrameSize);
        QPainterPath clip;
        clip.addRoundedRect(button, kCellRadius, kCellRadius);
        painter.save();
        painter.setClipPath(clip);
        if (item.thumbnailUrl()) {
            // At its own size, filling the button with its aspect kept.
            const QPixmap picture = Resources::asset(*item.thumbnailUrl());
            QSizeF size = picture.deviceIndependentSize();
            // Scaled until both sides cover the button, with the clip cutting the excess: a square
            // picture becomes 92 x 92 and loses 18 at the top and at the bottom.
            size.scale(kFrameSize, Qt::KeepAspectRatioByExpanding);
            if (!picture.isNull()) painter.drawPixmap(centredRect(centre, size), picture, QRectF(picture.rect()));
        }
        // The mark brightens over the picture only; over the caption the cell is hovered but its
        // inner part is not.
        const QPixmap mark =
            Resources::tinted("ic_tool_bgoriginal", state.innerHovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
        painter.drawPixmap(centredRect(centre, mark.deviceIndependentSize()).topLeft(), mark);
        // The clip ends here, before the caption, which lies below the button and would otherwise
        // be cut away.
        painter.restore();
        painter.drawText(captionBox(cell), Qt::AlignHCenter | Qt::AlignTop, Resources::text("original"));
        return;
    }
    // Drawn before the picture, which leaves just the band visible. Opacity 0 draws nothing.
    drawSelectionFrame(painter, centre, item.selected() || state.hovered ? 1 : 0);
    const QString path = item.thumbnailUrl() ? QString::fromStdString(*item.thumbnailUrl()) : QString();
    // An entry without a path passes a null image and so shows the placeholder.
    drawCellPicture(painter, centre, path.isEmpty() ? QImage() : thumbnails_.picture(path));
    // The look's name as it stands, not a key.
    painter.drawText(captionBox(cell), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(item.name().value_or("")));
}

void FilterToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window. They
    // are skipped here and in hideEvent, so minimising doesn't empty the list and restoring
    // doesn't load it again.
    if (!event->spontaneous()) filterVM_->appear();
}

void FilterToolView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) filterVM_->disappear();
}

}  // namespace velorin::ui
