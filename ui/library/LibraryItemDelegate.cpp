// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryItemDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/library/models/LibraryListModel.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {

// Draws a library cell and works out where its parts lie. Both rectangles are static and derived
// from the cell alone, so painting, the grid's hit tests and the item menu's placement share one
// geometry. Painting reads the item and its thumbnail path from the model's roles, and takes the
// picture from the item itself or, when that is null, from the loader.
QRect LibraryItemDelegate::thumbnailRect(const QRect& cell) {
    return {cell.x() + (cell.width() - kThumbnail.width()) / 2, cell.y() + (cell.height() - kThumbnail.height()) / 2,
            kThumbnail.width(), kThumbnail.height()};
}

QRect LibraryItemDelegate::moreButtonRect(const QRect& cell) {
    const QRect thumbnail = thumbnailRect(cell);
    // right() is the last column inside a QRect, so the 1 turns it into the outer edge. For a cell
    // at (0, 0) the thumbnail starts at (5, 4), its outer edge is at 245 and the button starts at
    // (217, 8).
    return {thumbnail.right() + 1 - kMorePadding - kMoreButton.width(), thumbnail.top() + kMorePadding,
            kMoreButton.width(), kMoreButton.height()};
}

LibraryItemDelegate::LibraryItemDelegate(ThumbnailLoader* loader, QObject* parent)
    : QStyledItemDelegate(parent), loader_(loader) {}

QSize LibraryItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return kCell; }

void LibraryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* item = qobject_cast<const LocalMediaItem*>(index.data(LibraryListModel::ItemRole).value<QObject*>());
    const QVariant thumbnail = index.data(LibraryListModel::ThumbnailRole);
    if (!item || !thumbnail.isValid()) return;
    const QRectF frame = thumbnailRect(option.rect);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kRadius, kRadius);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage picture =
        item->thumbnailPicture.isNull() ? loader_->picture(thumbnail.toString()) : item->thumbnailPicture;
    if (picture.isNull()) {
        painter->fillPath(rounded, QD_Color::qd_black_3());
    } else {
        painter->setClipPath(rounded);
        painter->drawImage(frame, picture);
        // The clip ends before the outline: a 2-point pen is centred on the path, so its outer
        // half would be cut off.
        painter->setClipping(false);
    }
    if (item->hover() || item->selected()) {
        painter->setPen(QPen(QD_Color::qd_brand(), kOutline));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(rounded);
    }
    if (item->hover()) {
        const QRect more = moreButtonRect(option.rect);
        painter->drawPixmap(more, Resources::asset("ic_library_more", kMoreButton, painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

}  // namespace velorin::ui
