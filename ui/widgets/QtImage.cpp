// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/QtImage.h"

namespace velorin::ui {

namespace {

QImage::Format formatOf(const imaging::Image& image) {
    using imaging::AlphaMode;
    using imaging::ImageLayout;
    switch (image.layout()) {
    case ImageLayout::bgrx:
        return QImage::Format_RGB32;
    case ImageLayout::bgra:
        if (image.alphaMode() == AlphaMode::none) return QImage::Format_RGB32;
        return image.alphaMode() == AlphaMode::premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_ARGB32;
    case ImageLayout::rgba:
        if (image.alphaMode() == AlphaMode::none) return QImage::Format_RGBX8888;
        return image.alphaMode() == AlphaMode::premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                             : QImage::Format_RGBA8888;
    case ImageLayout::argb:
        break;
    }
    return QImage::Format_Invalid;
}

void release(void* holder) { delete static_cast<imaging::ImageRef*>(holder); }

}  // namespace

QImage qtImage(const imaging::ImageRef& image) {
    if (!image || !image->data()) return {};
    const QImage::Format format = formatOf(*image);
    if (format == QImage::Format_Invalid) return {};
    return QImage(image->data(), image->width(), image->height(), static_cast<qsizetype>(image->rowBytes()), format,
                  release, new imaging::ImageRef(image));
}

}  // namespace velorin::ui
