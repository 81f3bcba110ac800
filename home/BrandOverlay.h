// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand image (a logo) over the composed picture: the picture of its
// file, sized by the zoom, placed 16 points in from the chosen corner of the
// preview, faded by the transparency and stored in the layer as the brand
// element (depth 3, above background 0 and camera 1).
//
// The overlay reads no file: the picture of the file, decoded and made ready
// off the main thread (BrandPicture; the brand panel's import, or the brand
// model's reading of the stored file), is handed in for its path and kept,
// so a resize or a change of zoom, corner or opacity only rescales it. Until
// the picture of a path has come, the overlay stays as it was. An overlay
// size that the kept picture, itself a reduction, does not divide into whole
// blocks of pixels is made from it meanwhile (softer at fine detail), and the
// result says that the file reduced straight to that size is wanted; handed
// in, that picture is kept too and used at that size. Runs on the main
// thread; the element is stored and removed under the layer's mergeLock.

#include <array>
#include <cstdint>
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
        // Made from the kept picture at a size it does not divide: the file
        // reduced straight to width x height is wanted (see above).
        bool wantsStraight = false;
    };
    enum class Outcome { removed, shown, unchanged };
    struct Result {
        Outcome outcome = Outcome::unchanged;
        Shown shown;  // for Outcome::shown
    };

    explicit BrandOverlay(std::shared_ptr<Layer> layer);

    // Brings the overlay in line with the settings and the stored image path:
    // removed when switched off or without a path; unchanged (the previous
    // overlay stays) while no picture of that path is held, or when it gives
    // no overlay; shown otherwise.
    Result applyBrand(const BrandStyle& style, const std::optional<std::string>& brandFilePath);
    void removeBrand();
    // Takes `picture` as the picture of the file at `path`, in place of the
    // one held before.
    void adopt(const std::string& path, BrandPicture picture);
    // The picture held for `path`; null when none is.
    const BrandPicture* held(const std::string& path) const;
    // Takes `picture` as the file at `path` reduced straight to w x h (null:
    // it could not be made; the kept picture serves at that size), while
    // the picture held for `path` is the one it was asked for.
    void adoptStraight(const std::string& path, int w, int h, media::PixelBufferRef picture);

    // The corner offsets of a w x h overlay in the current preview; the
    // style's own offsets while the preview has no size.
    std::array<double, 2> placeBrand(const BrandStyle& style, int w, int h) const;

    SceneElementRef brandElement() const { return brandElement_; }

private:
    void setBrandElement(const media::PixelBufferRef& buffer, double x, double y, int w, int h);

    std::shared_ptr<Layer> layer_;
    SceneElementRef brandElement_;
    std::string heldPath_;
    BrandPicture held_;
    // The held file reduced straight to one overlay size.
    struct Straight {
        int width = 0, height = 0;
        media::PixelBufferRef picture;
    };
    std::optional<Straight> straight_;
};

}  // namespace velorin
