// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/models/LibraryListModel.h"

#include <algorithm>
#include <numeric>

namespace velorin::ui {

// Holds the shared items in row order and announces each change to the attached views. reset() and
// append() connect every item they take in, while reset() and removeId() disconnect the ones they
// let go, so only listed items report flag changes. Those reports look the row up when they
// arrive, which lets rows move without touching the connections. Each structural change is framed
// by Qt's paired notifications, and the items must change between the two halves.
LibraryListModel::LibraryListModel(QObject* parent) : QAbstractListModel(parent) {}

LocalMediaItem* LibraryListModel::itemAt(int row) const {
    // Row -1, which an invalid index has, gives null; data() relies on that.
    return row >= 0 && row < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(row)].get() : nullptr;
}

// A linear search by address, not by mediaId.
int LibraryListModel::rowOf(const LocalMediaItem* item) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.get() == item; });
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void LibraryListModel::watch(LocalMediaItem* item) {
    // The connection ends with the item or with this model, whichever goes first.
    for (auto signal : {&LocalMediaItem::selectedChanged, &LocalMediaItem::hoverChanged, &LocalMediaItem::showOpChanged})
        connect(item, signal, this, [this, item] { itemChanged(item); });
}

void LibraryListModel::itemChanged(LocalMediaItem* item) {
    const int row = rowOf(item);
    if (row < 0) return;
    const QModelIndex at = index(row);
    // With no roles named, views treat all of the row's data as changed.
    Q_EMIT dataChanged(at, at);
}

void LibraryListModel::reset(Items items) {
    beginResetModel();
    // Done while the old items are still held, and before the new ones are watched: an item in
    // both lists ends with one set of connections, and one kept alive elsewhere stops reporting
    // here.
    for (const auto& item : items_) disconnect(item.get(), nullptr, this, nullptr);
    items_ = std::move(items);
    for (const auto& item : items_) watch(item.get());
    endResetModel();
}

void LibraryListModel::append(Items items) {
    // Without items the last row would come before the first, a range beginInsertRows does not
    // accept.
    if (items.empty()) return;
    const int first = static_cast<int>(items_.size());
    // The range is inclusive: appending 36 items to 64 announces rows 64 to 99.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    for (auto& item : items) {
        watch(item.get());
        items_.push_back(std::move(item));
    }
    endInsertRows();
}

LibraryListModel::Items LibraryListModel::removeId(const std::string& mediaId) {
    Items removed;
    // Runs from the last row up, so an erase does not shift rows still to be checked. The removed
    // items therefore come back in reverse row order.
    for (int row = static_cast<int>(items_.size()) - 1; row >= 0; --row) {
        if (items_[static_cast<std::size_t>(row)]->mediaId != mediaId) continue;
        beginRemoveRows({}, row, row);
        auto item = std::move(items_[static_cast<std::size_t>(row)]);
        items_.erase(items_.begin() + row);
        disconnect(item.get(), nullptr, this, nullptr);
        endRemoveRows();
        // Keeps the item alive, so `mediaId` stays valid even if it refers to that item's own id.
        removed.push_back(std::move(item));
    }
    return removed;
}

void LibraryListModel::sortStable(const std::function<bool(const LocalMediaItem&, const LocalMediaItem&)>& less) {
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> order(items_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(*items_[a], *items_[b]); });
    Items sorted;
    sorted.reserve(items_.size());
    // The inverse of `order`, from old row to new: order {2, 0, 1} gives newRow {1, 2, 0}.
    std::vector<int> newRow(items_.size());
    for (std::size_t row = 0; row < order.size(); ++row) {
        newRow[order[row]] = static_cast<int>(row);
        sorted.push_back(std::move(items_[order[row]]));
    }
    items_ = std::move(sorted);
    // These still carry the old rows; mapping them through newRow keeps a view's selection and
    // current item on the same items.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) after.push_back(index(newRow[static_cast<std::size_t>(old.row())]));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int LibraryListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    LocalMediaItem* item = itemAt(index.row());
    if (!item || index.parent().isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (!item->url) return {};
        // The part after the last slash: "/rec/clip.mp4" shows as "clip.mp4".
        return QString::fromStdString(*item->url).section(QLatin1Char('/'), -1);
    case ItemRole: return QVariant::fromValue<QObject*>(item);
    case ThumbnailRole:
        if (!item->thumbnailUrl) return {};
        return QString::fromStdString(*item->thumbnailUrl);
    default: return {};
    }
}

}  // namespace velorin::ui
