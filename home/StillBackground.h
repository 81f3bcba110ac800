// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A still picture made ready to be the background: decoded, scaled to the
// output size its width calls for, and, for a blur strength of at least 1,
// blurred by that strength. Making one takes tens of milliseconds for large
// pictures, so it is done off the main thread; nothing here touches shared
// state.
//
// A picture is a file of any path when it is local, else a picture of the
// bundle named plainly ("bg_3" is images/bg_3.jpg): a name with separators
// or parent steps is refused, and so is a decoded picture larger than
// kMaxSide on a side. Refusals are logged.

#include <optional>
#include <string>

#include "home/CameraBox.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

struct StillBackground {
    static constexpr int kMaxSide = 16384;

    media::PixelBufferRef sharp;
    // The sharp picture blurred by `blur`; none below a strength of 1.
    media::PixelBufferRef blurred;
    std::optional<int> blur;

    // What the background shows of it: the blurred picture when there is one.
    const media::PixelBufferRef& shown() const { return blurred ? blurred : sharp; }

    // The picture `url` names, ready for the background; no `sharp` when it
    // cannot be read or is refused.
    static StillBackground prepare(const std::string& url, bool local, std::optional<int> blur);
    // The same for a picture decoded already (the import's check decoded
    // it); refused as a decoded one would be. The picture's pixels become
    // the background's when nobody else holds it.
    static StillBackground prepare(imaging::ImageRef decoded, std::optional<int> blur);
    // The decoded picture alone; none when unreadable or refused.
    static imaging::ImageRef decode(const std::string& url, bool local);
    // Whether `url` may be read at all (logged when not).
    static bool acceptedName(const std::string& url, bool local);
    // The output size of a still background of this width: 720p up to 1280
    // wide, 1080p up to 1920, else 2160p.
    static Size outputSize(int width);
};

}  // namespace velorin
