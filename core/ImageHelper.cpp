// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ImageHelper.h"

#include "core/StringCategory.h"
#include "core/VImageConvert.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"

namespace velorin {

// Moves pictures between files and pixel buffers. A thumbnail is loaded, converted, scaled and
// then handed to writePixelBuffer, which encodes the whole image in memory before it touches the
// target file. Each stage stops at the first failure.
imaging::ImageRef ImageHelper::loadCGImage(const std::string& path) { return imaging::readImageFile(path); }

bool ImageHelper::writePixelBuffer(const media::PixelBufferRef& pixelBuffer, const std::string& path,
                                   std::string* cause) {
    // The format is settled before the frame is looked at, so an unsupported extension is reported
    // even when the frame is null.
    const std::string extension = StringCategory::pathExtension(path);
    imaging::ImageFileFormat format;
    if (extension == "png")
        format = imaging::ImageFileFormat::png;
    else if (extension == "jpeg" || extension == "jpg")
        format = imaging::ImageFileFormat::jpeg;
    else if (extension == "heic")
        format = imaging::ImageFileFormat::heic;
    else {
        log::error("writePixelBuffer: unsupported extension: " + path);
        return false;
    }
    if (!pixelBuffer || pixelBuffer->format() != media::PixelFormat::BGRA) {
        log::error("writePixelBuffer: not a BGRA frame: " + path);
        return false;
    }
    std::vector<uint8_t> bytes;
    {
        // The scope holds the read-only lock just for encoding, so it is released before the
        // slower file write.
        media::PixelBufferLock lock(pixelBuffer, media::PixelBuffer::readOnly);
        bytes = imaging::encodeImage(imaging::Buffer::of(*pixelBuffer), format, 90);
    }
    // Stopping here keeps an existing file at the path from being replaced by an empty one.
    if (bytes.empty()) {
        log::error("writePixelBuffer: encoding gave no data: " + path);
        return false;
    }
    return imaging::writeFileAtomically(path, bytes, cause);
}

std::optional<std::string> ImageHelper::makeThumbnail(const std::string& source, const std::string& thumbnail,
                                                      int width, int height) {
    // Checked before the source is read, so a bad size costs no decoding.
    if (!imaging::validSize(width, height)) {
        log::error("makeThumbnail: refusing a size below 1x1");
        return std::nullopt;
    }
    const media::PixelBufferRef full = VImageConvert::imageToPixelBuffer(loadCGImage(source));
    // A source that gave no pixel buffer skips scaling and falls into the shared failure test
    // below.
    const media::PixelBufferRef scaled = full ? VImageConvert::scale(full, width, height) : nullptr;
    if (!scaled || !writePixelBuffer(scaled, thumbnail)) return std::nullopt;
    return thumbnail;
}

}  // namespace velorin
