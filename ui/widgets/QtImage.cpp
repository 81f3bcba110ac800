// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/QtImage.h"

#include <string>

#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Wraps a picture in a QImage that borrows its pixels in place of copying them. qtImage checks the
// picture, picks the format through qtImageFormat and gives the QImage a heap-allocated reference
// to the picture. releasePicture is the other end of that: Qt calls it once the last QImage
// sharing the pixels is gone, and deleting the reference lets go of the picture.
void releasePicture(void* info) { delete static_cast<imaging::ImageRef*>(info); }

}  // namespace

QImage::Format qtImageFormat(imaging::ImageLayout layout, imaging::AlphaMode alpha) {
    using imaging::AlphaMode;
    using imaging::ImageLayout;
    switch (layout) {
    case ImageLayout::bgra:
        // On a little-endian machine QImage's 32-bit words 0xAARRGGBB lie in
        // memory as B, G, R, A.
        if (alpha == AlphaMode::premultiplied) return QImage::Format_ARGB32_Premultiplied;
        if (alpha == AlphaMode::none) return QImage::Format_RGB32;
        return QImage::Format_ARGB32;
    case ImageLayout::bgrx:
        return QImage::Format_RGB32;
    case ImageLayout::rgba:
        if (alpha == AlphaMode::premultiplied) return QImage::Format_RGBA8888_Premultiplied;
        if (alpha == AlphaMode::none) return QImage::Format_RGBX8888;
        return QImage::Format_RGBA8888;
    case ImageLayout::argb:
        break;
    }
    return QImage::Format_Invalid;
}

QImage qtImage(imaging::ImageRef image) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the 32-bit formats are chosen for a little-endian machine");
    if (!image || !image->data() || image->width() < 1 || image->height() < 1) return {};
    const QImage::Format format = qtImageFormat(image->layout(), image->alphaMode());
    if (format == QImage::Format_Invalid) {
        log::error("Pictures: no QImage format for a picture of layout " +
                   std::to_string(static_cast<int>(image->layout())));
        return {};
    }
    // Everything the constructor needs is read out before the return: the order in which arguments
    // are evaluated is unspecified, so std::move(image) could empty the reference before
    // image->data() ran.
    const uchar* bits = image->data();
    const int width = image->width();
    const int height = image->height();
    const auto rowBytes = static_cast<qsizetype>(image->rowBytes());
    // The pointer to const picks QImage's read-only constructor, which is what makes a later write
    // detach.
    return QImage(bits, width, height, rowBytes, format, &releasePicture, new imaging::ImageRef(std::move(image)));
}

}  // namespace velorin::ui
