// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ThumbnailCache.h"

namespace velorin::ui {

// Keeps pictures in a list ordered by use, with a hash from each key to its place in the list.
// find moves an entry to the front, insert adds there, and evict drops entries from the back while
// bytes_, the sum of the entries' costs, is over the bound. List, hash and sum must change
// together.
size_t qHash(const ThumbnailKey& key, size_t seed) { return qHashMulti(seed, key.path, key.modifiedNanos, key.size); }

std::size_t ThumbnailCache::costOf(const QImage& picture) {
    // A failure costs its bookkeeping only.
    constexpr std::size_t kEntryBytes = 128;
    return kEntryBytes + static_cast<std::size_t>(picture.isNull() ? 0 : picture.sizeInBytes());
}

const QImage* ThumbnailCache::find(const ThumbnailKey& key) {
    const auto at = index_.constFind(key);
    if (at == index_.cend()) return nullptr;
    // splice relinks the node without copying it, so the iterator held in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, *at);
    return &(*at)->picture;
}

void ThumbnailCache::insert(const ThumbnailKey& key, QImage picture) {
    if (const auto at = index_.constFind(key); at != index_.cend()) {
        bytes_ -= (*at)->bytes;
        entries_.erase(*at);
        index_.erase(at);
    }
    const std::size_t cost = costOf(picture);
    entries_.push_front(Entry{key, std::move(picture), cost});
    index_.insert(key, entries_.begin());
    bytes_ += cost;
    evict();
}

void ThumbnailCache::evict() {
    // The newest entry stays even when it alone is larger than the bound.
    while (bytes_ > capacity_ && entries_.size() > 1) {
        const Entry& oldest = entries_.back();
        bytes_ -= oldest.bytes;
        // The index goes first, as `oldest` refers into the node that pop_back destroys.
        index_.remove(oldest.key);
        entries_.pop_back();
    }
}

void ThumbnailCache::clear() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

}  // namespace velorin::ui
