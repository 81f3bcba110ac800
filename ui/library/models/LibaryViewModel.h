// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media library's model: the items of the record and snapshot folders
// (the settings' recordDir and snapshotDir), each with the picture the grid
// shows (a PNG of a movie's first picture, the file itself otherwise), the
// totals of the bottom bar, and the file operations: delete one item, clean
// out the list, sort it.
//
// Everything here runs on the main thread except the load's listing and its
// movie thumbnails, which run on the global queue and hand their results back
// in order: the list emptied, the items appended in listing order (or in the
// order the load was asked for), the totals.
// A load that outlives its model drops its results. Deletion touches only what
// the library listed itself (see RemovalPermits.h).

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "home/Published.h"
#include "ui/library/models/LibraryListModel.h"
#include "ui/base/ModelHandle.h"
#include "ui/library/models/MediaType.h"
#include "ui/library/models/RemovalPermits.h"
#include "ui/library/models/SortType.h"

namespace velorin::ui {

class LibaryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showCleanAllConfirmation READ showCleanAllConfirmation WRITE setShowCleanAllConfirmation NOTIFY
                   showCleanAllConfirmationChanged)
    Q_PROPERTY(int fileCount READ fileCount WRITE setFileCount NOTIFY fileCountChanged)
    Q_PROPERTY(QString fileSizeStr READ fileSizeStr WRITE setFileSizeStr NOTIFY fileSizeStrChanged)

public:
    using Items = LibraryListModel::Items;

    explicit LibaryViewModel(QObject* parent = nullptr);
    ~LibaryViewModel() override;

    // The items in display order, and the Qt model of them for the grid.
    const Items& mediaItems() const { return list_->items(); }
    void setMediaItems(Items items);
    LibraryListModel* listModel() const { return list_; }

    VELORIN_PUBLISHED(bool, showCleanAllConfirmation, setShowCleanAllConfirmation) = false;
    VELORIN_PUBLISHED(int, fileCount, setFileCount) = 0;
    VELORIN_PUBLISHED(QString, fileSizeStr, setFileSizeStr);

public:
    // The sum of the sizes of the listed items.
    std::uint64_t totalFileSize() const { return totalFileSize_; }

    // Rebuilds the list from the folders of `kind`; returns at once. With
    // `by`, the items come in the order sort(*by, descending) gives, else in
    // listing order.
    void load(MediaType kind, std::optional<SortType> by = std::nullopt, bool descending = false);
    // Removes the item from the list, then deletes its thumbnail and its file.
    void deleteItem(std::shared_ptr<LocalMediaItem> item);
    // Empties the list, then deletes every item's thumbnail and file.
    void cleanAll();
    // A stable sort of the list.
    void sort(SortType by, bool descending);
    // Publishes fileCount and fileSizeStr.
    void updateTotals();
    // Deletes each path the library may delete, once.
    void removeFiles(const std::vector<std::optional<std::string>>& paths);

    // The item's size and creation time from its file (0 and 0 when it cannot
    // be read). Any thread.
    static void readAttributes(LocalMediaItem& item);
    // The picture for a file: a movie's first picture written as PNG to the
    // record folder's "thumbnail" folder (made again every time), "" when that
    // fails; any other file is its own picture. Any thread. When the picture
    // decodes but its PNG cannot be written (a full disk), a PNG made of the
    // movie before is kept, or else, with `kept`, the picture itself, cut to
    // fill `cell` device pixels.
    static std::string makeThumbnail(const std::string& path, QImage* kept = nullptr, QSize cell = {});

Q_SIGNALS:
    void mediaItemsChanged();
    void showCleanAllConfirmationChanged();
    void fileCountChanged();
    void fileSizeStrChanged();
    // A load has published its totals.
    void loadFinished();

private:
    struct Listed {
        std::shared_ptr<LocalMediaItem> item;
        std::string folder;                    // where the file was listed
        std::optional<std::string> thumbnailFolder;  // where its PNG was made
    };
    using Link = std::weak_ptr<LibaryViewModel*>;
    static void runLoad(const Link& link, std::mutex& loadingLock, MediaType kind, std::optional<SortType> by,
                        bool descending);
    // Whether `a` comes before `b` in a list sorted by `by`.
    static bool sortsBefore(const LocalMediaItem& a, const LocalMediaItem& b, SortType by, bool descending);
    void startListing();
    void appendListed(std::vector<Listed> listed);

    LibraryListModel* list_;
    std::uint64_t totalFileSize_ = 0;
    library::RemovalPermits permits_;
    // Held by a load for its whole listing, so loads run one after another;
    // shared with the jobs, which may outlive the model.
    std::shared_ptr<std::mutex> loadingLock_ = std::make_shared<std::mutex>();
    // What the loads hold weakly; last, so it goes first.
    ModelHandle<LibaryViewModel> handle_{this};
};

}  // namespace velorin::ui
