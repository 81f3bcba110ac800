// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageGrabber.h"

#include <X11/Xutil.h>

#include <algorithm>


namespace velorin::screen {
namespace {

// The masks come from the visual: an image read from a pixmap has none of its own.
bool isBGRX(const XImage* image, const Visual* visual) {
    // With these masks and least significant byte first, the pixel 0x00112233 lies in memory as 33
    // 22 11 00: blue, green, red, unused.
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && visual && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

}  // namespace

ImageGrabber::ImageGrabber(XConnectionRef connection) : connection_(std::move(connection)) {}

// The image headers go first, while their segments still exist; the segments follow as members,
// and connection_, declared first, is destroyed last.
ImageGrabber::~ImageGrabber() {
    release();
    releaseBands();
}

void ImageGrabber::release() {
    if (!image_) return;
    if (segment_) image_->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image_);
    image_ = nullptr;
    segment_.reset();
}

// Makes image_ fit the request, keeping it when size, visual and depth all match. On failure
// nothing is left half built, and grab() falls back to XGetImage.
bool ImageGrabber::prepare(Visual* visual, int depth, int width, int height) {
    if (image_ && image_->width == width && image_->height == height && visual_ == visual && depth_ == depth) return true;
    release();
    segment_ = std::make_unique<ShmSegment>(connection_);
    image_ = XShmCreateImage(connection_->display(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                             segment_->info(), static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The image is created without data first, because only Xlib's bytes_per_line, padding
    // included, tells how large the segment must be.
    if (!image_ || !segment_->attach(static_cast<std::size_t>(image_->bytes_per_line) * image_->height)) {
        release();
        return false;
    }
    image_->data = segment_->data();
    visual_ = visual;
    depth_ = depth;
    return true;
}

// The view points into image_ and owns nothing: the next grab overwrites or frees those pixels, so
// a caller who needs them longer must copy them.
std::optional<ImageView> ImageGrabber::grab(Drawable drawable, Visual* visual, int depth, const Rect& area) {
    if (area.isEmpty()) return std::nullopt;
    ::Display* d = connection_->display();
    if (connection_->hasShm() && prepare(visual, depth, area.width, area.height)) {
        // The drawable can vanish at any moment, and Xlib's default handler ends the process on a
        // protocol error.
        ErrorTrap trap(d);
        const Bool ok = XShmGetImage(d, drawable, image_, area.x, area.y, AllPlanes);
        if (!ok || trap.failed() || !isBGRX(image_, visual)) return std::nullopt;
        return ImageView{reinterpret_cast<const uint8_t*>(image_->data), static_cast<std::size_t>(image_->bytes_per_line),
                         image_->width, image_->height};
    }
    // Without shared memory: one image a grab, kept until the next.
    release();
    ErrorTrap trap(d);
    image_ = XGetImage(d, drawable, area.x, area.y, static_cast<unsigned>(area.width),
                       static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (trap.failed() || !image_ || !isBGRX(image_, visual)) return std::nullopt;
    visual_ = visual;
    depth_ = depth;
    return ImageView{reinterpret_cast<const uint8_t*>(image_->data), static_cast<std::size_t>(image_->bytes_per_line),
                     image_->width, image_->height};
}

bool ImageGrabber::onRoot(const Rect& area) const {
    // Edges count as inside: on a root 1920 wide, x 1900 with width 20 passes and width 21 does
    // not.
    return Rect{0, 0, connection_->rootWidth(), connection_->rootHeight()}.contains(area);
}

std::optional<ImageView> ImageGrabber::grabRoot(const Rect& area) {
    if (!onRoot(area)) return std::nullopt;
    ::Display* d = connection_->display();
    const int s = connection_->screen();
    return grab(connection_->root(), DefaultVisual(d, s), DefaultDepth(d, s), area);
}

// Drops the header only. bandSegment_ stays attached, so a change of width costs no new shared
// memory.
void ImageGrabber::releaseBands() {
    if (!bandImage_) return;
    bandImage_->data = nullptr;  // the segment's, not Xlib's
    XDestroyImage(bandImage_);
    bandImage_ = nullptr;
    bandRows_ = 0;
}

// Makes a header for this width over the shared segment and works out how many rows fit. False
// sends grabBands() to the path without shared memory.
bool ImageGrabber::prepareBands(Visual* visual, int depth, int width) {
    if (bandImage_ && bandImage_->width == width && bandVisual_ == visual && bandDepth_ == depth) return true;
    releaseBands();
    if (!bandSegment_) {
        auto segment = std::make_unique<ShmSegment>(connection_);
        // Attached through a local first, so a failure leaves bandSegment_ null and the next call
        // tries again.
        if (!segment->attach(kBandBytes)) return false;
        bandSegment_ = std::move(segment);
    }
    // Only the header is per width: it names the one segment.
    bandImage_ = XShmCreateImage(connection_->display(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                 bandSegment_->info(), static_cast<unsigned>(width), 1);
    if (!bandImage_) return false;
    const auto rowBytes = static_cast<std::size_t>(bandImage_->bytes_per_line);
    // A row must fit whole into the segment; this also keeps the division below from dividing by
    // zero and bandRows_ at 1 or more.
    if (rowBytes == 0 || rowBytes > kBandBytes) {
        releaseBands();
        return false;
    }
    bandImage_->data = bandSegment_->data();
    // At 1920 pixels of 4 bytes a row takes 7680 bytes, so 1048576 / 7680 gives 136 rows.
    bandRows_ = static_cast<int>(kBandBytes / rowBytes);
    bandVisual_ = visual;
    bandDepth_ = depth;
    return true;
}

// Each band reuses the same memory, so `sink` must be done with the view before it returns. False
// can come after some bands were already delivered.
bool ImageGrabber::grabBands(Drawable drawable, Visual* visual, int depth, const Rect& area, const BandSink& sink) {
    if (area.isEmpty() || !sink) return false;
    if (!connection_->hasShm() || !prepareBands(visual, depth, area.width))
        return grabBandsWithoutShm(drawable, visual, area, sink);
    if (!isBGRX(bandImage_, visual)) return false;
    ::Display* d = connection_->display();
    ErrorTrap trap(d);
    // For 1080 rows at 136 a band, the bands start at 0, 136 and so on up to 952, and the last one
    // has 128 rows.
    for (int row = 0; row < area.height; row += bandRows_) {
        // The header asks for as many rows as this band has.
        bandImage_->height = std::min(bandRows_, area.height - row);
        const Bool ok = XShmGetImage(d, drawable, bandImage_, area.x, area.y + row, AllPlanes);
        // The reply (or the error) is in: the trap knows without a sync.
        if (!ok || trap.errorCode() != 0) return false;
        const ImageView band{reinterpret_cast<const uint8_t*>(bandImage_->data),
                             static_cast<std::size_t>(bandImage_->bytes_per_line), area.width, bandImage_->height};
        if (!sink(band, row)) return false;
    }
    return true;
}

bool ImageGrabber::grabBandsWithoutShm(Drawable drawable, Visual* visual, const Rect& area, const BandSink& sink) {
    ::Display* d = connection_->display();
    // Four bytes a pixel is assumed here, and isBGRX() turns down other layouts once a band has
    // arrived. The minimum of one row keeps the loop moving for very wide areas.
    const int rows = std::max<int>(1, static_cast<int>(kBandBytes / (static_cast<std::size_t>(area.width) * 4)));
    ErrorTrap trap(d);
    for (int row = 0; row < area.height; row += rows) {
        const int height = std::min(rows, area.height - row);
        XImage* band = XGetImage(d, drawable, area.x, area.y + row, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap);
        bool ok = band && trap.errorCode() == 0 && isBGRX(band, visual);
        if (ok) {
            // The sink runs before the band is destroyed; its view is dead after that.
            ok = sink(ImageView{reinterpret_cast<const uint8_t*>(band->data),
                                static_cast<std::size_t>(band->bytes_per_line), area.width, height},
                      row);
        }
        // Reached on success and failure alike, so a refused band is freed too.
        if (band) XDestroyImage(band);
        if (!ok) return false;
    }
    return true;
}

bool ImageGrabber::grabRootBands(const Rect& area, const BandSink& sink) {
    // An area partly off the screen is refused whole, before any request is sent, rather than
    // clipped.
    if (!onRoot(area)) return false;
    ::Display* d = connection_->display();
    const int s = connection_->screen();
    return grabBands(connection_->root(), DefaultVisual(d, s), DefaultDepth(d, s), area, sink);
}

}  // namespace velorin::screen
