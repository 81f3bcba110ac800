// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's items as a Qt list model, for the grid: an append is a row
// insertion, an emptying or a replacement a reset, a sort one layout change,
// a deletion a row removal, and a change of an item's flags that row's
// dataChanged. Main thread only.

#include <QAbstractListModel>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/library/models/LocalMediaItem.h"

namespace velorin::ui {

class LibraryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ItemRole = Qt::UserRole + 1,  // the LocalMediaItem (QObject*)
        ThumbnailRole,                // thumbnailUrl as text; invalid when the item has none
    };
    using Items = std::vector<std::shared_ptr<LocalMediaItem>>;

    explicit LibraryListModel(QObject* parent = nullptr);

    const Items& items() const { return items_; }
    LocalMediaItem* itemAt(int row) const;
    // The item's row, or -1.
    int rowOf(const LocalMediaItem* item) const;

    void reset(Items items);
    void append(Items items);
    // Removes every item with this id; answers the items removed.
    Items removeId(const std::string& mediaId);
    // A stable sort by `less`.
    void sortStable(const std::function<bool(const LocalMediaItem&, const LocalMediaItem&)>& less);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void watch(LocalMediaItem* item);
    void itemChanged(LocalMediaItem* item);

    Items items_;
};

}  // namespace velorin::ui
