// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand image (a logo) over the composed picture: loaded from its file,
// sized by the zoom, placed 16 points in from the chosen corner of the
// preview, faded by the transparency and stored in the layer as the brand
// element (depth 3, above background 0 and camera 1).
//
// The decoded picture is kept, made ready (BrandPicture), for as long as the
// file's path, size and modification time stay the same, so a resize or a
// change of zoom, corner or opacity only rescales it. A picture decoded
// elsewhere (the brand panel's import does it off the main thread) can be
// handed in for its file, which is then not read again. Runs on the main
// thread; the element is stored and removed under the layer's mergeLock.

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "engine/composition/Layer.h"
#include "engine/composition/SceneElement.h"
#include "home/BrandPicture.h"
#include "home/BrandPosition.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

// The brand settings this overlay reads (the brand panel's configuration).
struct BrandStyle {
    bool brandOpened = false;
    int64_t transparencyValue = 100;  // 100 opaque
    int64_t brandZoomValue = 50;
    BrandPosition position = BrandPosition::leftup;  // the corner that holds the overlay
    double offsetX = 16;  // kept while the preview has no size
    double offsetY = 16;
};

class BrandOverlay {
public:
    static constexpr double kMargin = 16;
    // An overlay wider or higher than this is not made.
    static constexpr int64_t kMaxSide = 8192;

    struct Shown {
        media::PixelBufferRef picture;  // the faded overlay, for the preview
        int width = 0;                  // overlay size in points
        int height = 0;
        double offsetX = 0;  // corner placement, written back into the settings
        double offsetY = 0;
        int imageWidth = 0;  // the image file's own size
        int imageHeight = 0;
    };
    enum class Outcome { removed, shown, unchanged };
    struct Result {
        Outcome outcome = Outcome::unchanged;
        Shown shown;  // for Outcome::shown
    };

    explicit BrandOverlay(std::shared_ptr<Layer> layer);

    // Brings the overlay in line with the settings and the stored image path:
    // removed when switched off or without a path; unchanged (the previous
    // overlay stays) when the file cannot be read; shown otherwise.
    Result applyBrand(const BrandStyle& style, const std::optional<std::string>& brandFilePath);
    void removeBrand();
    // Takes `picture` as the decoded file at `path` as it is now: the next
    // applyBrand with that path decodes nothing.
    void adopt(const std::string& path, BrandPicture picture);

    // The corner offsets of a w x h overlay in the current preview; the
    // style's own offsets while the preview has no size.
    std::array<double, 2> placeBrand(const BrandStyle& style, int w, int h) const;

    SceneElementRef brandElement() const { return brandElement_; }
    // Files decoded so far (each decoding reads the file once).
    int decodeCount() const { return decodeCount_; }

private:
    const BrandPicture* decoded(const std::string& path);
    void setBrandElement(const media::PixelBufferRef& buffer, double x, double y, int w, int h);

    std::shared_ptr<Layer> layer_;
    SceneElementRef brandElement_;
    struct Cache {
        std::string path;
        std::uintmax_t size = 0;
        std::int64_t modified = 0;
        BrandPicture picture;
    } cache_;
    int decodeCount_ = 0;
};

}  // namespace velorin
