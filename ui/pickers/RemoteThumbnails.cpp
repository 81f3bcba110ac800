// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/RemoteThumbnails.h"

#include <QImageReader>

#include "platform/bundle/Folders.h"
#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/http/ImageCache.h"

namespace velorin::ui {
namespace {

// A decoded preview is never larger than this many pixels.
constexpr qint64 kMaxSourcePixels = qint64{1} << 26;

// The size is part of the key, so one address asked at 24x24 and at 176x104 gives two entries,
// each loaded and remembered on its own.
QString keyOf(const std::string& url, QSize size) {
    return QString::fromStdString(url) + QLatin1Char(' ') + QString::number(size.width()) + QLatin1Char('x') +
           QString::number(size.height());
}

// The picture at `path` filling `size` (cropped to it, centred), or null.
QImage decodeFilling(const std::string& path, QSize size) {
    QImageReader reader(QString::fromStdString(path));
    // The limit counts megabytes and is static in Qt, so it holds for the process's other image
    // readers too. At 4 bytes a pixel, 2^26 pixels take 256 MB and stay below it.
    reader.setAllocationLimit(512);
    const QSize source = reader.size();
    // The size is asked before the pixels are decoded. One factor is widened to 64 bits first,
    // since the product of two large ints could overflow.
    if (!source.isValid() || qint64(source.width()) * source.height() > kMaxSourcePixels) return {};
    // Scales until both sides cover the target, then cuts the middle: 400x300 asked at 176x104
    // becomes 176x132, and the clip starts at (132 - 104) / 2 = 14 from the top.
    const QSize filled = source.scaled(size, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(filled);
    reader.setScaledClipRect(QRect(QPoint((filled.width() - size.width()) / 2, (filled.height() - size.height()) / 2), size));
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool webAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

RemoteThumbnails::RemoteThumbnails(std::string folder, QObject* parent)
    : QObject(parent),
      cache_(std::make_shared<http::ImageCache>(folder.empty() ? bundle::cachesFolder() + "/Velorin/RemoteImages"
                                                               : std::move(folder))),
      decoder_(dispatch::Queue::createSerial("remote pictures decoding")) {
    // Goes first into the serial queue, so the priority is lowered before the first picture is
    // decoded.
    decoder_->async([] { dispatch::lowerToBackgroundPriority(); });
}

RemoteThumbnails::~RemoteThumbnails() = default;

QImage RemoteThumbnails::image(const std::string& url, QSize size) {
    const QString key = keyOf(url, size);
    if (auto it = memory_.find(key); it != memory_.end()) return *it;
    // A failed load stays in `known_`, so a view that repaints and asks again does not start it
    // anew.
    if (known_.contains(key) || !webAddress(url) || size.isEmpty()) return {};
    known_.insert(key);
    waiting_.push_back({url, size, key});
    pump();
    return {};
}

void RemoteThumbnails::pump() {
    while (running_ < kConcurrent && !waiting_.empty()) {
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        ++running_;
        ++started_;
        // The jobs hold the cache and the decoder by shared pointer, so both outlast this object
        // if it is destroyed meanwhile; the object itself goes along only as a weak handle.
        dispatch::Queue::global()->async(
            [cache = cache_, decoder = decoder_, job = std::move(job), owner = handle_.weak()]() mutable {
                auto path = cache->load(job.url);
                decoder->async([cache, job = std::move(job), owner, path = std::move(path)] {
                    QImage image;
                    if (path) {
                        image = decodeFilling(*path, job.size);
                        if (image.isNull()) cache->remove(job.url);
                    }
                    dispatch::postToMain(owner, [key = job.key, url = QString::fromStdString(job.url),
                                                     image = std::move(image)](RemoteThumbnails& t) mutable {
                        t.finished(key, url, std::move(image));
                    });
                });
            });
    }
}

// A load keeps its place in `running_` until its decoding has come back here, so kConcurrent
// bounds fetching and decoding together. Failures come through here as well, otherwise their
// places would never be freed.
void RemoteThumbnails::finished(const QString& key, const QString& url, QImage image) {
    --running_;
    if (!image.isNull()) {
        memory_.insert(key, std::move(image));
        order_.push_back(key);
        while (order_.size() > kMemoryEntries) {
            // Forgotten here, decoded again from disk when asked once more.
            memory_.remove(order_.front());
            // Without this, image() would take the forgotten picture for one still known and
            // answer null from then on.
            known_.remove(order_.front());
            order_.pop_front();
        }
        Q_EMIT loaded(url);
    }
    pump();
}

}  // namespace velorin::ui
