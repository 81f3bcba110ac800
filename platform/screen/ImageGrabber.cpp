// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ImageGrabber.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>


namespace velorin::screen {
namespace {

// The masks come from the visual: an image read from a pixmap has none of its own.
bool isBGRX(const XImage* image, const Visual* visual) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && visual && visual->red_mask == 0xFF0000 &&
           visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

}  // namespace

ImageGrabber::ImageGrabber(XConnectionRef connection) : connection_(std::move(connection)) {}

ImageGrabber::~ImageGrabber() { release(); }

void ImageGrabber::release() {
    if (!image_) return;
    ::Display* d = connection_->display();
    // A server that went away has let go of the segment itself.
    if (attached_ && !connection_->isLost()) {
        XShmDetach(d, &shm_);
        XSync(d, False);
    }
    attached_ = false;
    if (shm_.shmaddr) {
        if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
        image_->data = nullptr;  // the segment is not Xlib's to free
    }
    XDestroyImage(image_);
    image_ = nullptr;
    shm_ = {};
}

bool ImageGrabber::prepare(Visual* visual, int depth, int width, int height) {
    if (image_ && image_->width == width && image_->height == height && visual_ == visual && depth_ == depth) return true;
    release();
    ::Display* d = connection_->display();
    image_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_) return false;
    const std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * image_->height;
    shm_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
        release();
        return false;
    }
    shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes when both sides detach,
    // even if this process dies.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
        release();
        return false;
    }
    image_->data = shm_.shmaddr;
    shm_.readOnly = False;
    ErrorTrap trap(d);
    attached_ = XShmAttach(d, &shm_) && !trap.failed();
    if (!attached_) {
        release();
        return false;
    }
    visual_ = visual;
    depth_ = depth;
    return true;
}

std::optional<ImageView> ImageGrabber::grab(Drawable drawable, Visual* visual, int depth, const Rect& area) {
    if (area.isEmpty()) return std::nullopt;
    ::Display* d = connection_->display();
    if (connection_->hasShm() && prepare(visual, depth, area.width, area.height)) {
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

std::optional<ImageView> ImageGrabber::grabRoot(const Rect& area) {
    ::Display* d = connection_->display();
    const int s = connection_->screen();
    const Rect root{0, 0, connection_->rootWidth(), connection_->rootHeight()};
    if (!root.contains(area)) return std::nullopt;
    return grab(connection_->root(), DefaultVisual(d, s), DefaultDepth(d, s), area);
}

}  // namespace velorin::screen
