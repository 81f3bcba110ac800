// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/PictureDraw.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/Geometry.h"

namespace velorin::ui {

namespace {

// Works out where a picture lies in a frame and paints it there, clipped and possibly mirrored.
// pictureRect turns the fit and alignment into a rectangle, and drawPicture paints into it, first
// passing strongly shrunk pictures of four-byte formats through reduced, which keeps its results
// per thread. renderPicture and renderPictureInto run the same drawing into an image of their own,
// so a view can repaint without scaling again.
bool fourBytes(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return true;
    default: return false;
    }
}

// `image` averaged down to `pixels` (channels as they are: a premultiplied
// picture stays premultiplied). The last few are kept, keyed by the
// picture's own key, so the repaints of one picture reduce it once.
QImage reduced(const QImage& image, QSize pixels) {
    struct Entry {
        qint64 key = 0;
        QSize pixels;
        QImage picture;
    };
    // Being per thread, the store needs no lock. The four slots are filled in turn, so a fifth
    // result replaces the oldest one, whether or not that was used recently.
    thread_local std::array<Entry, 4> kept;
    thread_local std::size_t next = 0;
    for (const Entry& entry : kept)
        if (!entry.picture.isNull() && entry.key == image.cacheKey() && entry.pixels == pixels) return entry.picture;
    QImage out(pixels, image.format());
    if (out.isNull()) return {};
    const imaging::Buffer from{const_cast<uchar*>(image.constBits()), image.width(), image.height(),
                               static_cast<std::size_t>(image.bytesPerLine())};
    const imaging::Buffer to{out.bits(), pixels.width(), pixels.height(), static_cast<std::size_t>(out.bytesPerLine())};
    // A failed reduction is not kept; the null image makes drawPicture fall back to drawing the
    // original.
    if (imaging::scale(from, to) != imaging::Error::none) return {};
    kept[next] = Entry{image.cacheKey(), pixels, out};
    next = (next + 1) % kept.size();
    return out;
}

}  // namespace

PictureFit resolvedFit(QSizeF picture, PictureFit fit) {
    if (fit != PictureFit::fillWhenWide) return fit;
    // The comparison is strict, so a square picture is fitted, not filled.
    return picture.height() < picture.width() ? PictureFit::fill : PictureFit::fit;
}

QRectF pictureRect(QSizeF picture, const QRectF& frame, PictureFit fit, PictureAlign align) {
    if (picture.isEmpty() || frame.isEmpty()) return {};
    const qreal sx = frame.width() / picture.width();
    const qreal sy = frame.height() / picture.height();
    // A 1600 x 900 picture in a 400 x 300 frame has factors 0.25 and 0.333. Fill takes the larger,
    // giving about 533 x 300 with x at -66.7; fit takes the smaller, giving 400 x 225, with y at
    // 37.5 when centred.
    const qreal scale = resolvedFit(picture, fit) == PictureFit::fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF drawn = picture * scale;
    const qreal x = frame.x() + (frame.width() - drawn.width()) / 2;
    const qreal y = align == PictureAlign::top ? frame.y() : frame.y() + (frame.height() - drawn.height()) / 2;
    return {QPointF(x, y), drawn};
}

QRectF frameBox(QSizeF frame, QSize room) {
    if (frame.isEmpty() || room.isEmpty()) return QRectF(QPointF(0, 0), QSizeF(room));
    const QSizeF fitted = frame.scaled(QSizeF(room), Qt::KeepAspectRatio);
    // A 16 x 9 frame in a 200 x 100 room fits as 177.8 x 100, so the box is 178 wide at x 11. The
    // lower bound keeps a very flat frame from rounding to nothing; the empty-room check above
    // keeps the clamp's bounds in order.
    const qreal w = std::clamp<qreal>(std::round(fitted.width()), 1, room.width());
    const qreal h = std::clamp<qreal>(std::round(fitted.height()), 1, room.height());
    return {std::floor((room.width() - w) / 2), std::floor((room.height() - h) / 2), w, h};
}

void drawPicture(QPainter& painter, const QImage& image, const QRectF& frame, const PictureStyle& style) {
    if (image.isNull() || frame.isEmpty()) return;
    const QRectF target = pictureRect(QSizeF(image.size()), frame, style.fit, style.align);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (style.radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(frame, style.radius, style.radius);
        painter.setClipPath(clip, Qt::IntersectClip);
    } else {
        painter.setClipRect(frame, Qt::IntersectClip);
    }
    if (style.mirrored) {
        // The picture is centred across the frame, so mirroring about the
        // frame's centre keeps its place.
        const qreal centre = frame.center().x();
        // Together the three steps map x to 2 * centre - x: with the centre at 50, 10 lands on 90.
        painter.translate(centre, 0);
        painter.scale(-1, 1);
        painter.translate(-centre, 0);
    }
    // Drawn at less than half its size either way, the painter's smooth
    // scaling would take only some of the picture's pixels (patterns that
    // are not in it on fine detail): it is first averaged down to the device
    // pixels it covers.
    const QTransform& device = painter.deviceTransform();
    // The lengths of the transform's axes give the scale without a sign, so mirroring does not
    // turn the size negative. A target 400 wide at a device ratio of 2 covers 800 pixels.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(target.width() * std::hypot(device.m11(), device.m12())))),
                       std::max(1, static_cast<int>(std::lround(target.height() * std::hypot(device.m21(), device.m22())))));
    // One side at twice the covered pixels or more is enough, exactly half size included. The
    // buffers are built without a pixel format, so other formats must not reach reduced.
    if (fourBytes(image.format()) && (image.width() >= 2 * pixels.width() || image.height() >= 2 * pixels.height())) {
        const QImage small = reduced(image, pixels);
        if (!small.isNull()) {
            painter.drawImage(target, small);
            painter.restore();
            return;
        }
    }
    painter.drawImage(target, image);
    painter.restore();
}

QImage renderPicture(const QImage& image, QSize size, qreal devicePixelRatio, const PictureStyle& style) {
    QImage rendered;
    renderPictureInto(rendered, image, size, devicePixelRatio, style);
    return rendered;
}

void renderPictureInto(QImage& target, const QImage& image, QSize size, qreal devicePixelRatio,
                       const PictureStyle& style) {
    if (image.isNull() || size.isEmpty()) {
        target = {};
        return;
    }
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    if (target.size() != size * ratio || target.format() != QImage::Format_ARGB32_Premultiplied)
        target = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    // Reused memory still holds the previous picture, which would show through wherever the new
    // one is transparent or leaves the frame uncovered.
    target.fill(Qt::transparent);
    QPainter painter(&target);
    // The frame is given in points, because the ratio set on the target before the painter opened
    // scales them to pixels.
    drawPicture(painter, image, QRectF(QPointF(0, 0), QSizeF(size)), style);
}

}  // namespace velorin::ui
