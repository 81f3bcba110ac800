// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a library cell is drawn: the item's thumbnail filled into 240 x 135
// points with rounded corners (the colour qd_black_3 while it loads or when it
// cannot be read), a 2-point qd_brand outline while the item is hovered or
// selected, and the more button at the top-right corner while it is hovered.

#include <QStyledItemDelegate>

namespace velorin::ui {

class ThumbnailLoader;

class LibraryItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // A cell's place in the grid: the thumbnail, with 8 points between
    // columns and rows split around it.
    static constexpr QSize kThumbnail{240, 135};
    static constexpr QSize kCell{251, 143};
    static constexpr QSize kMoreButton{24, 24};
    static constexpr int kMorePadding = 4;
    static constexpr qreal kRadius = 4;
    static constexpr qreal kOutline = 2;

    static QRect thumbnailRect(const QRect& cell);
    static QRect moreButtonRect(const QRect& cell);

    LibraryItemDelegate(ThumbnailLoader* loader, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ThumbnailLoader* loader_;
};

}  // namespace velorin::ui
