// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A brand image made ready for the overlay: the decoded file as BGRA, made no
// larger than the largest overlay it can give (at the zoom's top), with the
// size of the file's own picture, from which the overlay's size is counted.
// A 8000 x 8000 logo is kept as 480 x 480 (its area averaged), so that
// laying it out again (a slider moved, the preview resized) scales little.
// Making one takes as long as a decoding: never on the main thread. It notes
// the file's size and modification time as they were when it was read,
// which tell a file changed since.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

struct BrandPicture {
    struct Stamp {
        std::uintmax_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
        // The file's as it is now; none when it cannot be read.
        static std::optional<Stamp> of(const std::string& path);
    };

    media::PixelBufferRef picture;  // null: nothing could be made
    int imageWidth = 0;             // the file's picture
    int imageHeight = 0;
    std::optional<Stamp> file;      // the file when it was read; none when not known

    explicit operator bool() const { return picture != nullptr; }

    // From a decoded picture; empty when it is none or cannot be converted.
    static BrandPicture prepare(imaging::ImageRef decoded);
    // Reads and decodes the file at `path` (on the caller's thread), with
    // its stamp.
    static BrandPicture load(const std::string& path);
    // The file at `path` decoded and reduced straight to width x height
    // (on the caller's thread); null when it cannot be.
    static media::PixelBufferRef loadScaled(const std::string& path, int width, int height);
};

}  // namespace velorin
