// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thumbnails for lists of pictures (the media library, the backgrounds): each
// file is decoded, scaled and cut to fill one cell size (or, asked for, fitted
// whole inside it) on worker threads, never on the GUI thread, and handed
// back by a queued signal.
//
// A list asks for the picture of every cell it paints; a miss queues the file
// ahead of earlier requests, so the cells on screen come first, and
// keepOnly() drops the queued files of cells scrolled away before they start.
// Results live in a cache bounded in bytes, keyed by path, modification time
// and size, so a rewritten file is read again. The file times are read once
// per file until refresh(), which a list calls when its contents change.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ui/widgets/ThumbnailCache.h"

namespace velorin::ui {

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    struct Options {
        QSize size{240, 135};  // the cell's picture, device-independent pixels
        qreal devicePixelRatio = 0;  // 0: the primary screen's
        std::size_t cacheBytes = std::size_t{96} << 20;
        int threads = 0;  // 0: by the machine, 1 to 4
        // The whole picture fitted inside the size, its aspect kept, in place
        // of one cut to fill it (a logo, whose every part counts).
        bool whole = false;
    };
    enum class State { loading, ready, failed };

    explicit ThumbnailLoader(Options options, QObject* parent = nullptr);
    // Waits for the decodes running now; queued ones are dropped.
    ~ThumbnailLoader() override;

    // The thumbnail of `path` (sized for the device pixel ratio), or a null
    // image while it loads or when the file is no picture.
    QImage picture(const QString& path, State* state = nullptr);
    // Queues the pictures a list will soon show (the cells just beyond the
    // screen) behind every request of a cell on screen.
    void prefetch(const QSet<QString>& paths);
    // Drops the queued requests of every other path.
    void keepOnly(const QSet<QString>& paths);
    // Reads the files' times and sizes again on their next request.
    void refresh();

    // Requests waiting for a worker; and those with the ones being decoded.
    int queuedCount() const;
    int pendingCount() const;
    // The threads that have decoded for this loader (tests: never the GUI thread).
    std::set<std::thread::id> decodeThreads() const;

Q_SIGNALS:
    // A request has ended, with a picture or as a failure.
    void pictureReady(const QString& path);

private:
    struct Request {
        ThumbnailKey key;
    };
    ThumbnailKey keyOf(const QString& path);
    // Queues `key` at the front (a cell on screen) or at the back.
    void ask(const ThumbnailKey& key, bool first);
    void work();
    void finished(const ThumbnailKey& key, QImage picture);

    QSize pixels_;
    bool whole_;
    ThumbnailCache cache_;
    QHash<QString, ThumbnailKey> stamps_;  // files read since the last refresh
    QSet<ThumbnailKey> asked_;                           // queued or decoding

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;  // next first
    bool stopping_ = false;
    std::set<std::thread::id> decodeThreads_;
    std::vector<std::thread> workers_;
};

}  // namespace velorin::ui
