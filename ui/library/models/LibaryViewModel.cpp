// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/models/LibaryViewModel.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <numeric>
#include <thread>

#include "core/AppFolders.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "platform/avfoundation/FirstFrame.h"
#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/library/models/LibraryListing.h"

namespace velorin::ui {

namespace {

// Items handed to the main thread in one go at most: fewer, larger list
// changes keep the grid's work per change small.
constexpr std::size_t kBatch = 64;

// A movie's first picture kept when its PNG cannot be written: the grid's
// cell at twice its size.
constexpr QSize kKeptPicture{480, 270};

// Movie thumbnails made at once by one load.
unsigned thumbnailWorkers() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u); }

void printThumbnailError(const std::string& reason) { log::console("*** Error generating thumbnail: " + reason); }

// A BGRA picture scaled to cover `cell` and cut to it about its centre.
QImage cutToFill(const media::PixelBufferRef& picture, QSize cell) {
    // The QImage below wraps the buffer's memory without copying it, so the lock has to outlive
    // every read of it.
    media::PixelBufferLock locked(picture, media::PixelBuffer::readOnly);
    const QImage whole(picture->baseAddress(), picture->width(), picture->height(),
                       static_cast<qsizetype>(picture->bytesPerRow()), QImage::Format_RGB32);
    const QImage scaled = whole.scaled(cell, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 1440x1080 picture for a 480x270 cell is scaled to 480x360 and cut from y = 45. copy() also
    // gives the result its own pixels, so it stays valid after the buffer is unlocked.
    return scaled.copy((scaled.width() - cell.width()) / 2, (scaled.height() - cell.height()) / 2, cell.width(),
                       cell.height());
}

}  // namespace

// The list model is a child of this object, so Qt deletes it; list_ does not own it.
LibaryViewModel::LibaryViewModel(QObject* parent)
    : QObject(parent), list_(new LibraryListModel(this)) {
    setFileSizeStr({});
}

LibaryViewModel::~LibaryViewModel() = default;

// Replaces the rows only. The size total and the permits stay as they are, so callers that empty
// the list reset the total themselves.
void LibaryViewModel::setMediaItems(Items items) {
    home::checkMainThread("mediaItems");
    list_->reset(std::move(items));
    Q_EMIT mediaItemsChanged();
}

void LibaryViewModel::readAttributes(LocalMediaItem& item) {
    if (!item.url) return;
    library::Attributes attributes;
    // On failure the item keeps the values it had.
    if (!library::readAttributes(*item.url, attributes)) return;
    item.size = attributes.size;
    item.createTime = attributes.createTime;
}

// Tries in turn a fresh PNG, an older PNG that is still current, and a picture in memory. An empty
// result means there is no file to show, even when *kept was filled.
std::string LibaryViewModel::makeThumbnail(const std::string& path, QImage* kept, QSize cell) {
    if (!library::isMoviePath(path)) return path;
    const std::string recordDir = SettingManager::shareSettingManager().recordDir();
    AppFolders::makeFolder(library::thumbnailFolder(recordDir));
    const std::string target = library::thumbnailPath(path, recordDir);
    std::string error;
    const media::PixelBufferRef picture = avfoundation::firstFrame(path, &error);
    if (!picture) {
        printThumbnailError(error);
        return {};
    }
    // Written beside the target and renamed over it, so the grid never reads
    // a half-written picture.
    if (ImageHelper::writePixelBuffer(picture, target)) return target;
    printThumbnailError("The file \"" + target + "\" couldn't be saved.");
    // The one written before, when nothing changed the movie since.
    if (library::isAtLeastAsNew(target, path)) return target;
    if (kept && !cell.isEmpty()) *kept = cutToFill(picture, cell);
    return {};
}

void LibaryViewModel::load(MediaType kind, std::optional<SortType> by, bool descending) {
    setFileCount(0);
    // The job takes a weak link and a shared lock instead of `this`, because the model may be gone
    // by the time it runs.
    dispatch::Queue::global()->async([link = handle_.weak(), lock = loadingLock_, kind, by, descending] {
        runLoad(link, *lock, kind, by, descending);
    });
}

// First step of a load on the main thread. Clearing the permits together with the list keeps the
// two in step: what may be deleted is what the current load has listed.
void LibaryViewModel::startListing() {
    totalFileSize_ = 0;
    permits_.clear();
    setMediaItems({});
}

// Adds one batch on the main thread. Total, permits and rows grow together, so an item can be
// deleted as soon as it is visible; the published count and size text wait for updateTotals().
void LibaryViewModel::appendListed(std::vector<Listed> listed) {
    Items items;
    items.reserve(listed.size());
    for (auto& entry : listed) {
        const LocalMediaItem& item = *entry.item;
        totalFileSize_ += item.size;
        if (item.url) permits_.permit(*item.url, entry.folder);
        // Only a PNG made by the load has a thumbnail folder. A file that is its own picture is
        // already covered by the permit for its url.
        if (entry.thumbnailFolder && item.thumbnailUrl && !item.thumbnailUrl->empty())
            permits_.permit(*item.thumbnailUrl, *entry.thumbnailFolder);
        items.push_back(std::move(entry.item));
    }
    list_->append(std::move(items));
    Q_EMIT mediaItemsChanged();
}

// Runs one whole load on a background thread: list the folders, build the items, fix their order,
// make thumbnails in parallel, and post finished batches to the main thread. The model is reached
// only through `link`; a post that returns false ends the load.
void LibaryViewModel::runLoad(const Link& link, std::mutex& loadingLock, MediaType kind, std::optional<SortType> by,
                              bool descending) {
    // Held to the end, so the posts of two loads do not interleave and one load's items cannot
    // land in another's list.
    std::lock_guard loading(loadingLock);
    if (!dispatch::postToMain(link, [](LibaryViewModel& model) { model.startListing(); })) return;

    const SettingManager& settings = SettingManager::shareSettingManager();
    const std::string recordDir = settings.recordDir(), snapshotDir = settings.snapshotDir();
    std::vector<std::string> folders;
    // A kind that is neither photo nor video takes both folders, the record folder first.
    if (kind != MediaType::photo) folders.push_back(recordDir);
    if (kind != MediaType::video) folders.push_back(snapshotDir);
    std::vector<library::ListedEntry> entries;
    for (const auto& folder : folders) {
        auto listed = library::listFolder(folder, recordDir);
        entries.insert(entries.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }

    // Every entry becomes an item. Movies that share a thumbnail file form one
    // group, made in listing order, so the file ends with the later one's
    // picture; groups are made in parallel and the items handed on in the
    // list's order, each once its whole group is done.
    QThread* mainThread = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
    std::vector<Listed> listed(entries.size());
    // Index into `groups`, or -1 for an entry that is not a movie and has nothing to wait for.
    std::vector<int> groupOf(entries.size(), -1);
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, int> groupByTarget;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto item = std::make_shared<LocalMediaItem>();
        // The item is created on this thread, and Qt lets an object be moved only from the thread
        // it lives on, so this happens before it is handed to anyone.
        if (mainThread) item->moveToThread(mainThread);
        item->url = entries[i].path;
        listed[i].item = std::move(item);
        listed[i].folder = entries[i].folder;
        if (library::isMoviePath(entries[i].path)) {
            // emplace keeps an existing entry, so a.mp4 and a.mov, both mapping to a.png, get the
            // same number: the first adds group 0, the second finds it, and groups[0] becomes {0,
            // 1}.
            const auto [at, added] =
                groupByTarget.emplace(library::thumbnailPath(entries[i].path, recordDir), static_cast<int>(groups.size()));
            if (added) groups.emplace_back();
            groups[static_cast<std::size_t>(at->second)].push_back(i);
            groupOf[i] = at->second;
        } else {
            listed[i].item->thumbnailUrl = makeThumbnail(entries[i].path);
        }
    }

    // The items go out in the order asked for; the groups are made in the
    // order of their first item there, so the first items wait the least.
    for (auto& entry : listed) readAttributes(*entry.item);
    // Only this list of indexes is sorted; `listed`, `groupOf` and `groups` keep referring to
    // listing positions.
    std::vector<std::size_t> order(listed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The comparison needs the sizes and times read just above.
    if (by)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return sortsBefore(*listed[a].item, *listed[b].item, *by, descending);
        });
    std::vector<std::size_t> groupOrder;
    groupOrder.reserve(groups.size());
    {
        // With groupOf = {0, 1, 0} and order = {1, 0, 2}, the groups met are 1, 0, 0, and
        // groupOrder becomes {1, 0}.
        std::vector<char> placed(groups.size(), 0);
        for (std::size_t i : order)
            if (groupOf[i] >= 0 && !placed[static_cast<std::size_t>(groupOf[i])]) {
                placed[static_cast<std::size_t>(groupOf[i])] = 1;
                groupOrder.push_back(static_cast<std::size_t>(groupOf[i]));
            }
    }

    // Guards `done`. Taking it also makes a worker's writes to its items visible to this thread
    // before they are posted.
    std::mutex mutex;
    std::condition_variable groupDone;
    std::vector<char> done(groups.size(), 0);
    std::atomic<std::size_t> nextGroup{0};
    std::atomic<bool> abandoned{false};
    std::vector<std::thread> workers;
    // Never more workers than groups, and none at all when there are no movies.
    const unsigned workerCount = std::min<std::size_t>(groups.size(), thumbnailWorkers());
    for (unsigned w = 0; w < workerCount; ++w) {
        // The workers use this function's locals by reference, so they must be joined before it
        // returns.
        workers.emplace_back([&] {
            dispatch::lowerToBackgroundPriority();
            // Each worker claims the next unclaimed group through the atomic counter. Once the
            // load is abandoned no new group is started, but a group already begun is finished.
            for (std::size_t next; !abandoned && (next = nextGroup++) < groupOrder.size();) {
                const std::size_t g = groupOrder[next];
                // One worker makes the whole group in sequence, so two threads never write the
                // same thumbnail file.
                for (std::size_t i : groups[g]) {
                    auto& item = *listed[i].item;
                    item.thumbnailUrl = makeThumbnail(*item.url, &item.thumbnailPicture, kKeptPicture);
                    if (!item.thumbnailUrl->empty()) listed[i].thumbnailFolder = library::thumbnailFolder(recordDir);
                }
                // Setting the flag under the mutex keeps the waiting thread from missing the
                // wake-up between its check and its sleep.
                std::lock_guard lock(mutex);
                done[g] = 1;
                groupDone.notify_all();
            }
        });
    }
    // Call with `mutex` held, since workers write `done`.
    const auto ready = [&](std::size_t i) { return groupOf[i] < 0 || done[static_cast<std::size_t>(groupOf[i])]; };

    for (std::size_t i = 0; i < order.size() && !abandoned;) {
        std::vector<Listed> batch;
        {
            std::unique_lock lock(mutex);
            // Waits for the next item in order, even if later ones are finished. The batch
            // therefore holds at least one item.
            groupDone.wait(lock, [&] { return ready(order[i]); });
            // Takes the unbroken run of ready items: 100 ready ones go out as 64 and then 36,
            // while an unfinished group ends the batch early.
            while (i < order.size() && batch.size() < kBatch && ready(order[i]))
                batch.push_back(std::move(listed[order[i++]]));
        }
        // Posted after the lock is released, so workers can report groups meanwhile.
        if (!dispatch::postToMain(link, [batch = std::move(batch)](LibaryViewModel& model) mutable {
                model.appendListed(std::move(batch));
            }))
            abandoned = true;
    }
    // Needed on the abandoned path too, because the threads still use the locals above.
    for (auto& worker : workers) worker.join();
    if (abandoned) return;
    // Posted after the last batch, so the totals cover every item.
    dispatch::postToMain(link, [](LibaryViewModel& model) {
        model.updateTotals();
        Q_EMIT model.loadFinished();
    });
}

void LibaryViewModel::updateTotals() {
    setFileCount(static_cast<int>(mediaItems().size()));
    // The total is unsigned and the formatter takes a signed count, so it is capped first to keep
    // a huge value from turning negative.
    setFileSizeStr(QString::fromStdString(AppFolders::byteCountText(static_cast<std::int64_t>(
        std::min<std::uint64_t>(totalFileSize_, static_cast<std::uint64_t>(INT64_MAX))))));
}

void LibaryViewModel::deleteItem(std::shared_ptr<LocalMediaItem> item) {
    // Held by value: the caller's pointer may be the list's own, which the removal empties.
    if (!item) return;
    const Items removed = list_->removeId(item->mediaId);
    if (!removed.empty()) {
        // Only a listed item counts in the total; one of an earlier list does not.
        totalFileSize_ -= std::min(totalFileSize_, item->size);
        Q_EMIT mediaItemsChanged();
    }
    updateTotals();
    // For a file that is its own picture both entries are the same path.
    removeFiles({item->thumbnailUrl, item->url});
}

void LibaryViewModel::cleanAll() {
    // The paths are copied first, because emptying the list may destroy the items that hold them.
    std::vector<std::optional<std::string>> paths;
    paths.reserve(mediaItems().size() * 2);
    for (const auto& item : mediaItems()) {
        paths.push_back(item->thumbnailUrl);
        paths.push_back(item->url);
    }
    totalFileSize_ = 0;
    setMediaItems({});
    updateTotals();
    removeFiles(paths);
}

void LibaryViewModel::removeFiles(const std::vector<std::optional<std::string>>& paths) { permits_.remove(paths); }

bool LibaryViewModel::sortsBefore(const LocalMediaItem& a, const LocalMediaItem& b, SortType by, bool descending) {
    // Descending swaps the operands instead of negating the result, so equal items still compare
    // false both ways, as stable_sort requires, and keep their order. Sizes 20 and 10 descending:
    // 10 < 20, so the 20 comes first.
    const LocalMediaItem& first = descending ? b : a;
    const LocalMediaItem& second = descending ? a : b;
    return by == SortType::date ? first.createTime < second.createTime : first.size < second.size;
}

void LibaryViewModel::sort(SortType by, bool descending) {
    list_->sortStable(
        [&](const LocalMediaItem& a, const LocalMediaItem& b) { return sortsBefore(a, b, by, descending); });
    Q_EMIT mediaItemsChanged();
}

}  // namespace velorin::ui
