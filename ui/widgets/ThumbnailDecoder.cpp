// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/ThumbnailDecoder.h"

#include <QRect>

#include <algorithm>

#include "platform/imaging/Buffer.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/ImageFile.h"

namespace velorin::ui {

namespace {

// Reads a picture file through the imaging layer and scales a region of it into a new QImage.
// decodeThumbnail takes the centred region that fillRegion cuts, decodeFitted takes the whole
// picture, and both end in scaled. Nothing is shared between calls, and a step that fails gives a
// null image.
QImage::Format formatOf(const imaging::Image& image) {
    switch (image.layout()) {
    case imaging::ImageLayout::bgra:
        return image.alphaMode() == imaging::AlphaMode::premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_ARGB32;
    case imaging::ImageLayout::bgrx: return QImage::Format_RGB32;  // the fourth byte is 0xff
    case imaging::ImageLayout::rgba:
        return image.alphaMode() == imaging::AlphaMode::premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                                       : QImage::Format_RGBA8888;
    case imaging::ImageLayout::argb: break;
    }
    return QImage::Format_Invalid;
}

// The centred part of a w x h picture with the aspect ratio of `target`.
QRect fillRegion(int w, int h, QSize target) {
    // The aspect ratios are compared by cross-multiplying, which avoids fractions; long long keeps
    // the products from overflowing an int.
    const long long wide = static_cast<long long>(w) * target.height(), tall = static_cast<long long>(h) * target.width();
    if (wide > tall) {  // wider than the target: cut the sides
        const int cw = std::max(1, static_cast<int>(tall / target.height()));
        return {(w - cw) / 2, 0, cw, h};
    }
    // A 400 x 300 picture for a 240 x 135 target gives wide = 54000 and tall = 72000, so the
    // height is cut to 54000 / 240 = 225, from y = 37. Equal ratios come here too and keep the
    // full height. The floor of 1 keeps an extreme shape from giving an empty region.
    const int ch = std::max(1, static_cast<int>(wide / target.width()));
    return {0, (h - ch) / 2, w, ch};
}

// `region` of the image scaled to `pixels` (its area averaged, however
// much smaller).
QImage scaled(const imaging::Image& image, QRect region, QSize pixels) {
    const QImage::Format format = formatOf(image);
    if (format == QImage::Format_Invalid) return {};
    const imaging::Buffer source = image.pixels().region(region.x(), region.y(), region.width(), region.height(), 4);
    // The target has the source's own format, so both buffers have the same byte order while
    // scaling; the conversion then touches only the scaled pixels.
    QImage picture(pixels, format);
    if (picture.isNull()) return {};
    const imaging::Buffer target{picture.bits(), pixels.width(), pixels.height(),
                                 static_cast<std::size_t>(picture.bytesPerLine())};
    if (imaging::scale(source, target) != imaging::Error::none) return {};
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage decodeThumbnail(const std::string& path, QSize pixels) {
    if (path.empty() || pixels.isEmpty()) return {};
    const imaging::ImageRef image = imaging::readImageFile(path, pixels.width(), pixels.height());
    if (!image) return {};
    return scaled(*image, fillRegion(image->width(), image->height(), pixels), pixels);
}

QImage decodeFitted(const std::string& path, QSize bound) {
    if (path.empty() || bound.isEmpty()) return {};
    const imaging::ImageRef image = imaging::readImageFile(path);
    if (!image) return {};
    QSize pixels(image->width(), image->height());
    // Only ever shrinks: for a bound of 240 x 135, 1000 x 500 becomes 240 x 120, while 100 x 50
    // stays as it is.
    if (pixels.width() > bound.width() || pixels.height() > bound.height())
        pixels.scale(bound, Qt::KeepAspectRatio);
    // Shrinking a very long, thin picture can round its short side to 0, which would make a null
    // QImage; it is raised to 1.
    return scaled(*image, QRect(0, 0, image->width(), image->height()), pixels.expandedTo({1, 1}));
}

}  // namespace velorin::ui
