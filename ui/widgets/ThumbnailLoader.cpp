// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ThumbnailLoader.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "platform/dispatch/BackgroundPriority.h"
#include "ui/widgets/ThumbnailDecoder.h"

namespace velorin::ui {

namespace {

// Serves thumbnails from a cache and fills the misses on worker threads. picture() and prefetch()
// queue a miss through ask(); work() takes the front request, decodes it without the lock and
// posts finished() back to the loader's thread, which stores the picture and signals. mutex_
// guards queue_, asked_, stopping_ and decodeThreads_. cache_ and stamps_ are used without it, so
// the methods that touch them must stay on the loader's thread.
int workerCount(int asked) {
    if (asked > 0) return std::min(asked, 4);
    // hardware_concurrency() may answer 0 when it does not know, which the clamp raises to 1; 6
    // gives 3 workers, 16 gives 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

QSize pixelsFor(QSize size, qreal ratio) {
    if (ratio <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ratio = screen ? screen->devicePixelRatio() : 1.0;
    }
    return {std::max(1, static_cast<int>(std::lround(size.width() * ratio))),
            std::max(1, static_cast<int>(std::lround(size.height() * ratio)))};
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(Options options, QObject* parent)
    : QObject(parent), pixels_(pixelsFor(options.size, options.devicePixelRatio)), whole_(options.whole),
      cache_(options.cacheBytes) {
    const int count = workerCount(options.threads);
    // Started in the body, once every member is built, as a worker locks mutex_ and looks at
    // queue_ straight away.
    for (int i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

ThumbnailLoader::~ThumbnailLoader() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, or a worker that had just tested the condition but was not yet
        // waiting could miss the wake-up and never be joined.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

ThumbnailKey ThumbnailLoader::keyOf(const QString& path) {
    if (const auto at = stamps_.constFind(path); at != stamps_.cend()) return *at;
    // A failed stat leaves the size at -1, and that answer too is remembered until refresh().
    ThumbnailKey key{path, 0, -1};
    struct stat st {};
    if (!path.isEmpty() && ::stat(path.toStdString().c_str(), &st) == 0) {
        key.modifiedNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        key.size = static_cast<std::int64_t>(st.st_size);
    }
    stamps_.insert(path, key);
    return key;
}

QImage ThumbnailLoader::picture(const QString& path, State* state) {
    const ThumbnailKey key = keyOf(path);
    if (const QImage* cached = cache_.find(key)) {
        if (state) *state = cached->isNull() ? State::failed : State::ready;
        return *cached;
    }
    if (key.size < 0) {  // no such file: nothing to decode
        // Stored under a key of size -1, so a file that appears later has another key once
        // refresh() has cleared the stamp. No pictureReady follows, as the caller has the answer
        // already.
        cache_.insert(key, {});
        if (state) *state = State::failed;
        return {};
    }
    if (state) *state = State::loading;
    ask(key, true);
    return {};
}

void ThumbnailLoader::ask(const ThumbnailKey& key, bool first) {
    std::lock_guard lock(mutex_);
    // asked_ holds a key until finished() runs, so a file being decoded is not queued a second
    // time; it is then no longer in queue_ and there is nothing to move.
    if (asked_.contains(key)) {
        if (!first) return;
        // Queued already: move it to the front, as a cell on screen wants it.
        const auto at = std::find_if(queue_.begin(), queue_.end(), [&](const Request& r) { return r.key == key; });
        if (at != queue_.end() && at != queue_.begin()) {
            Request request = std::move(*at);
            queue_.erase(at);
            queue_.push_front(std::move(request));
        }
        return;
    }
    asked_.insert(key);
    if (first) queue_.push_front(Request{key});
    else queue_.push_back(Request{key});
    wake_.notify_one();
}

void ThumbnailLoader::prefetch(const QSet<QString>& paths) {
    for (const QString& path : paths) {
        const ThumbnailKey key = keyOf(path);
        // This find() also marks the picture as used now, which keeps it from leaving the cache
        // before the list reaches it.
        if (key.size < 0 || cache_.find(key)) continue;
        ask(key, false);
    }
}

void ThumbnailLoader::keepOnly(const QSet<QString>& paths) {
    std::lock_guard lock(mutex_);
    for (auto at = queue_.begin(); at != queue_.end();) {
        if (paths.contains(at->key.path)) {
            ++at;
            continue;
        }
        // Forgotten here as well, or ask() would take the file for queued and never load it.
        asked_.remove(at->key);
        at = queue_.erase(at);
    }
}

// The cache is left alone: an unchanged file gets the same key again and is still found.
void ThumbnailLoader::refresh() { stamps_.clear(); }

int ThumbnailLoader::queuedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

int ThumbnailLoader::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(asked_.size());
}

std::set<std::thread::id> ThumbnailLoader::decodeThreads() const {
    std::lock_guard lock(mutex_);
    return decodeThreads_;
}

void ThumbnailLoader::work() {
    dispatch::lowerToBackgroundPriority();
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const ThumbnailKey key = std::move(queue_.front().key);
        queue_.pop_front();
        decodeThreads_.insert(std::this_thread::get_id());
        // Decoding runs unlocked, so the other workers and the callers of ask() do not wait for
        // it.
        lock.unlock();
        QImage picture = whole_ ? decodeFitted(key.path.toStdString(), pixels_)
                                : decodeThumbnail(key.path.toStdString(), pixels_);
        // The loader lives until every worker has returned, and Qt drops the
        // queued call with the loader, so `this` is safe here.
        QMetaObject::invokeMethod(
            this, [this, key, picture = std::move(picture)]() mutable { finished(key, std::move(picture)); },
            Qt::QueuedConnection);
        lock.lock();
    }
}

void ThumbnailLoader::finished(const ThumbnailKey& key, QImage picture) {
    {
        std::lock_guard lock(mutex_);
        asked_.remove(key);
    }
    // Stored before the signal, so a slot that calls picture() at once finds the result.
    cache_.insert(key, std::move(picture));
    Q_EMIT pictureReady(key.path);
}

}  // namespace velorin::ui
