// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures kept in memory for lists of thumbnails, keyed by the file's path,
// modification time and size (so a rewritten file is a new key), bounded in
// bytes: the pictures used longest ago leave first. A file that could not be
// read is kept as a failure (a null picture), so it is not read again until
// it changes. GUI thread only.

#include <QHash>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <list>

namespace velorin::ui {

struct ThumbnailKey {
    QString path;
    std::int64_t modifiedNanos = 0;
    std::int64_t size = -1;  // -1: the file is missing
    bool operator==(const ThumbnailKey&) const = default;
};
size_t qHash(const ThumbnailKey& key, size_t seed = 0);

class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The entry for `key`, marked as used now; nullptr when there is none.
    // A failure is a null picture.
    const QImage* find(const ThumbnailKey& key);
    void insert(const ThumbnailKey& key, QImage picture);

    std::size_t bytes() const { return bytes_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t count() const { return static_cast<std::size_t>(index_.size()); }
    void clear();

private:
    struct Entry {
        ThumbnailKey key;
        QImage picture;
        std::size_t bytes;
    };
    static std::size_t costOf(const QImage& picture);
    void evict();

    std::size_t capacity_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    QHash<ThumbnailKey, std::list<Entry>::iterator> index_;
};

}  // namespace velorin::ui
