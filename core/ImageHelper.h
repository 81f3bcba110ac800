// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image files: reading pictures, writing frames as PNG, JPEG or HEIC, and
// small thumbnail files. No state; everything runs on the caller's thread.

#include <optional>
#include <string>

#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class ImageHelper {
public:
    // The whole picture of a PNG, JPEG, HEIC, WebP, BMP or GIF (first frame)
    // file, or nothing.
    static imaging::ImageRef loadCGImage(const std::string& path);
    // Writes a 'BGRA' frame in the format named by the path's extension, which
    // is compared exactly: "png", "jpeg", "jpg" (quality 90) or "heic". The file
    // is written beside the target and renamed over it. False (and a log line)
    // for any other extension, when encoding gives no data or writing fails;
    // only for a file that could not be written is `cause` (when given) set,
    // to the system's own words ("No space left on device").
    static bool writePixelBuffer(const media::PixelBufferRef& pixelBuffer, const std::string& path,
                                 std::string* cause = nullptr);
    // The picture at `source` stretched to width x height and written to
    // `thumbnail`; that path on success, else nothing.
    static std::optional<std::string> makeThumbnail(const std::string& source, const std::string& thumbnail,
                                                    int width, int height);
};

}  // namespace velorin
