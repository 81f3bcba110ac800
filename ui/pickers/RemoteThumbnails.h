// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures at web addresses (photo previews, portraits) for the views, at the
// size they are drawn: fetched through the disk cache in the Caches folder
// ("Velorin/RemoteImages"), at most kConcurrent at a time in the order asked
// (the views ask for what they show), decoded and scaled to fill the asked
// size off the GUI thread, and kept in a small memory cache on the GUI thread.
// The fetches run on the global queue; the decoding on a thread of its own at
// background priority, so that a burst of pictures never takes the cores the
// GUI thread needs to paint them.
//
// image() answers a ready picture or a null one; a null answer starts the
// load once, and `loaded` tells with its address when it is ready. An address that is no
// http(s) address, cannot be fetched or gives no picture stays null (and its
// cache entry is removed).

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <deque>
#include <memory>
#include <string>

#include "ui/base/ModelHandle.h"

namespace velorin::http {
class ImageCache;
}
namespace velorin::dispatch {
class Queue;
}

namespace velorin::ui {

class RemoteThumbnails : public QObject {
    Q_OBJECT

public:
    static constexpr int kConcurrent = 6;
    static constexpr int kMemoryEntries = 240;

    // `folder` holds the disk cache; empty for the Caches folder's.
    explicit RemoteThumbnails(std::string folder = {}, QObject* parent = nullptr);
    ~RemoteThumbnails() override;

    QImage image(const std::string& url, QSize size);

    // Loads started so far, and whether none runs or waits (tests and benchmarks).
    int started() const { return started_; }
    bool idle() const { return running_ == 0 && waiting_.empty(); }

Q_SIGNALS:
    void loaded(const QString& url);

private:
    struct Job {
        std::string url;
        QSize size;
        QString key;
    };

    void pump();
    void finished(const QString& key, const QString& url, QImage image);

    std::shared_ptr<http::ImageCache> cache_;
    std::shared_ptr<dispatch::Queue> decoder_;
    QHash<QString, QImage> memory_;
    std::deque<QString> order_;  // memory entries, oldest first
    QSet<QString> known_;        // asked for: loading, loaded or failed
    std::deque<Job> waiting_;
    int running_ = 0;
    int started_ = 0;
    ModelHandle<RemoteThumbnails> handle_{this};
};

}  // namespace velorin::ui
