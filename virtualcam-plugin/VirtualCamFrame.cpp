// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtualcam-plugin/VirtualCamFrame.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "engine/virtualcam/VirtualCameraMessageId.h"
#include "platform/media/PixelFormat.h"

namespace velorin {

namespace {

// Turns a received message into a picture whose planes can be read row by row. The number of
// components picks the path: six mean raw UYVY bytes, five mean NV12 planes in shared memory.
// Single values are checked for kind and exact byte size first, then the picture's size, then the
// planes' extent, and the plane pointers are set last. The frame shares ownership of the moved
// bytes or the mapping, so its planes stay valid while it lives.
template <typename T>
bool take(const machport::ReceivedComponent& c, T& out) {
    if (c.kind != machport::ComponentKind::bytes || c.bytes.size() != sizeof(T)) return false;
    std::memcpy(&out, c.bytes.data(), sizeof(T));
    return true;
}

// Range and wholeness are tested before the cast, which is undefined for NaN or values an int
// cannot hold. 1920.0 gives 1920; 0, 1920.5 and 8193 are refused and leave out unchanged.
bool dimension(double v, int& out) {
    if (!std::isfinite(v) || v < 1 || v > kVirtualCamMaxDimension || v != std::floor(v)) return false;
    out = static_cast<int>(v);
    return true;
}

// MAP_FAILED marks that nothing is mapped, so a return before mmap unmaps nothing.
struct Mapping {
    void* data = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
        if (data != MAP_FAILED) munmap(data, size);
    }
};

}  // namespace

std::size_t VirtualCamFrame::rowBytes(std::size_t i) const {
    if (form == Form::uyvy) return static_cast<std::size_t>(width) * 2;
    // Chroma has one two-byte pair for two pixels, rounded up: a width of 1367 gives 684 * 2 =
    // 1368 bytes.
    return i == 0 ? static_cast<std::size_t>(width) : static_cast<std::size_t>((width + 1) / 2) * 2;
}

int VirtualCamFrame::rows(std::size_t i) const { return form == Form::nv12 && i == 1 ? (height + 1) / 2 : height; }

std::shared_ptr<VirtualCamFrame> VirtualCamFrame::read(machport::ReceivedMessage message, std::string& why) {
    if (message.id != static_cast<uint32_t>(VirtualCameraMessageId::frame)) {
        why = "not a frame message";
        return nullptr;
    }
    auto frame = std::make_shared<VirtualCamFrame>();
    auto& c = message.components;
    if (c.size() == 6) {
        double w = 0, h = 0;
        if (!take(c[0], w) || !take(c[1], h) || !take(c[2], frame->timestamp) || !take(c[3], frame->fpsNumerator) ||
            !take(c[4], frame->fpsDenominator) || c[5].kind != machport::ComponentKind::bytes) {
            why = "malformed raw frame";
            return nullptr;
        }
        // In UYVY two neighbouring pixels share their chroma, so an odd width has no whole last
        // pair.
        if (!dimension(w, frame->width) || !dimension(h, frame->height) || frame->width % 2) {
            why = "raw frame of a bad size";
            return nullptr;
        }
        if (c[5].bytes.size() != static_cast<std::size_t>(frame->width) * frame->height * 2) {
            why = "raw frame bytes do not match its size";
            return nullptr;
        }
        // The bytes are moved, not copied, and the plane pointer is taken from their new owner.
        auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(c[5].bytes));
        frame->form = Form::uyvy;
        frame->planeCount = 1;
        frame->planes[0] = bytes->data();
        frame->bytesPerRow[0] = frame->rowBytes(0);
        frame->keep_ = bytes;
        return frame;
    }
    VirtualCameraSurfaceLayout layout{};
    if (c.size() != 5 || c[0].kind != machport::ComponentKind::port || !c[0].fd || !take(c[1], layout) ||
        !take(c[2], frame->timestamp) || !take(c[3], frame->fpsNumerator) || !take(c[4], frame->fpsDenominator)) {
        why = "malformed surface frame";
        return nullptr;
    }
    if (layout.pixelFormat != static_cast<uint32_t>(media::PixelFormat::NV12) || layout.planeCount != 2 ||
        !dimension(layout.width, frame->width) || !dimension(layout.height, frame->height)) {
        why = "surface of a bad format or size";
        return nullptr;
    }
    const int fd = c[0].fd.get();
    struct stat st {};
    const int seals = fcntl(fd, F_GET_SEALS);
    // The seal stops the memory from shrinking after its size is read; otherwise a later read past
    // the new end could raise SIGBUS.
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || seals < 0 || !(seals & F_SEAL_SHRINK)) {
        why = "surface memory is not sealed shared memory";
        return nullptr;
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->size = static_cast<std::size_t>(st.st_size);
    frame->form = Form::nv12;
    frame->surfaceId = static_cast<uint64_t>(st.st_ino);
    frame->planeCount = 2;
    for (std::size_t i = 0; i < 2; ++i) {
        const uint64_t offset = layout.planeOffset[i], stride = layout.planeBytesPerRow[i];
        const uint64_t rows = static_cast<uint64_t>(frame->rows(i));
        // The offset is tested before the subtraction, which would wrap if it were larger. The
        // last row needs only its pixel bytes: 1920 x 1080 luma with a stride of 2048 needs 2048 *
        // 1079 + 1920 = 2211712 bytes.
        if (stride < frame->rowBytes(i) || stride > (1u << 20) || offset > mapping->size ||
            (mapping->size - offset) < stride * (rows - 1) + frame->rowBytes(i)) {
            why = "surface planes lie outside its memory";
            return nullptr;
        }
        frame->bytesPerRow[i] = stride;
    }
    // Mapped whole from 0, because mmap wants a page-aligned offset and a plane may start
    // elsewhere.
    mapping->data = mmap(nullptr, mapping->size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping->data == MAP_FAILED) {
        why = "surface memory cannot be mapped";
        return nullptr;
    }
    for (std::size_t i = 0; i < 2; ++i)
        frame->planes[i] = static_cast<const uint8_t*>(mapping->data) + layout.planeOffset[i];
    frame->keep_ = mapping;
    return frame;
}

}  // namespace velorin
