// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/PixelBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/log/Log.h"

namespace velorin::media {

// Computes how the planes of a picture lie in one block, obtains that block and wraps it in a
// reference-counted buffer. The layout comes first: its total size sets the allocation and its
// offsets become the plane pointers. The storage object owns the mapping and any descriptor, while
// a buffer over external planes owns no storage and only runs a release callback. When a buffer
// goes, a recycle callback, if set, receives its storage; otherwise the storage unmaps itself. The
// lock count is bookkeeping only, and a mutex guards the attachments.
std::optional<BufferLayout> BufferLayout::make(int width, int height, PixelFormat format) {
    const std::size_t planes = media::planeCount(format);
    // Keep every size well inside what the row arithmetic can hold.
    if (planes == 0 || width < 1 || height < 1 || width > 32768 || height > 32768) return std::nullopt;
    BufferLayout layout;
    layout.width = width;
    layout.height = height;
    layout.format = format;
    layout.planeCount = planes;
    std::size_t offset = 0;
    for (std::size_t p = 0; p < planes; ++p) {
        const PlaneShape shape = planeShape(format, p);
        PlaneLayout& plane = layout.planes[p];
        // Rounding up gives the last odd column or row its own chroma sample: an NV12 picture 5
        // wide gets (5 + 1) / 2 = 3 chroma elements.
        plane.width = (width + shape.widthDivisor - 1) / shape.widthDivisor;
        plane.height = (height + shape.heightDivisor - 1) / shape.heightDivisor;
        // Two UYVY pixels share one four-byte group, so an odd width needs a whole extra pixel: 5
        // becomes 6, which is 12 bytes before row alignment.
        if (format == PixelFormat::UYVY) plane.width = (width + 1) & ~1;
        plane.bytesPerRow = alignUp(static_cast<std::size_t>(plane.width) * shape.bytesPerElement);
        plane.offset = offset;
        // Keeps the next plane's offset on a 64-byte boundary. For NV12 at 1920x1080, luma takes
        // 1920 * 1080 = 2073600 bytes, chroma starts there with 540 rows of 1920, and the total is
        // 3110400.
        offset += alignUp(plane.bytesPerRow * static_cast<std::size_t>(plane.height));
    }
    layout.totalSize = offset;
    return layout;
}

std::unique_ptr<PixelStorage> PixelStorage::allocate(std::size_t size, bool shareable) {
    if (size == 0) return nullptr;
    std::unique_ptr<PixelStorage> storage(new PixelStorage);
    // The mapping covers whole 4096-byte units, so 3110400 becomes 3112960. size_ keeps the
    // requested figure, while mapped_ keeps the rounded one that munmap needs.
    const std::size_t rounded = alignUp(size, 4096);
    // Pages are mapped in at once (MAP_POPULATE) rather than one fault at a
    // time on first write: a 1080p frame faulted in page by page can cost
    // tens of milliseconds on a virtual machine, paid by the first pictures
    // of every stream. Fresh anonymous pages are already zero.
    if (!shareable) {
        void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        storage->data_ = static_cast<uint8_t*>(p);
        storage->size_ = size;
        storage->mapped_ = rounded;
        return storage;
    }
    const int fd = memfd_create("velorin-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        log::error(std::string("memfd_create failed: ") + std::strerror(errno));
        return nullptr;
    }
    // The order matters: once the grow and shrink seals are on, ftruncate can no longer change the
    // size. The shrink seal is also what mapShared demands of a descriptor, and F_SEAL_SEAL fixes
    // the set of seals.
    if (ftruncate(fd, static_cast<off_t>(rounded)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    storage->data_ = static_cast<uint8_t*>(p);
    storage->size_ = size;
    storage->mapped_ = rounded;
    // The mapping would survive closing the descriptor; it stays open so that fd() can hand it
    // out, and the destructor closes it.
    storage->fd_ = fd;
    return storage;
}

std::unique_ptr<PixelStorage> PixelStorage::mapShared(int fd, std::size_t size, bool readOnly) {
    if (fd < 0) return nullptr;
    struct stat st {};
    const int seals = fcntl(fd, F_GET_SEALS);
    // From here each failure closes the descriptor, since ownership has already passed to this
    // function. A descriptor without seal support makes F_GET_SEALS return -1 and is refused. The
    // shrink seal matters because touching pages beyond the end of a truncated file raises SIGBUS.
    if (size == 0 || fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::size_t>(st.st_size) < size ||
        seals < 0 || (seals & F_SEAL_SHRINK) == 0) {
        close(fd);
        return nullptr;
    }
    // Maps the whole file, which may be longer than size, so the destructor must unmap this length
    // and not size_.
    const std::size_t length = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, length, readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<PixelStorage> storage(new PixelStorage);
    storage->data_ = static_cast<uint8_t*>(p);
    storage->size_ = size;
    storage->mapped_ = length;
    storage->fd_ = fd;
    return storage;
}

PixelStorage::~PixelStorage() {
    if (mapped_ > 0) munmap(data_, mapped_);
    if (fd_ >= 0) close(fd_);
}

namespace {
void setStatus(Status* out, Status s) {
    if (out) *out = s;
}
}  // namespace

PixelBufferRef PixelBuffer::create(int width, int height, PixelFormat format, Status* status) {
    return create(width, height, format, Options{}, status);
}

PixelBufferRef PixelBuffer::create(int width, int height, PixelFormat format, Options options, Status* status) {
    const auto layout = BufferLayout::make(width, height, format);
    if (!layout) {
        // make() returns nothing for either cause, so the plane count is asked again to tell an
        // unknown format from a size out of range.
        setStatus(status, media::planeCount(format) == 0 ? Status::invalidPixelFormat : Status::invalidSize);
        return nullptr;
    }
    auto storage = PixelStorage::allocate(layout->totalSize, options.shareable);
    if (!storage) {
        setStatus(status, Status::allocationFailed);
        return nullptr;
    }
    setStatus(status, Status::success);
    return std::make_shared<PixelBuffer>(*layout, std::move(storage), nullptr);
}

PixelBufferRef PixelBuffer::createWithPlanes(int width, int height, PixelFormat format, const ExternalPlane* planes,
                                             std::size_t count, std::function<void()> release, Status* status) {
    const auto layout = BufferLayout::make(width, height, format);
    // The release callback runs on failure too, so the caller hands over the planes whatever the
    // result and must not free them a second time.
    if (!layout || !planes || count != layout->planeCount) {
        setStatus(status, Status::invalidArgument);
        if (release) release();
        return nullptr;
    }
    std::array<uint8_t*, 3> bases{};
    std::array<std::size_t, 3> rows{};
    for (std::size_t p = 0; p < count; ++p) {
        const PlaneShape shape = planeShape(format, p);
        // External rows need not be padded to 64 bytes; they only have to hold the plane's
        // elements. A BGRA row of 100 pixels needs at least 400 bytes.
        if (!planes[p].data ||
            planes[p].bytesPerRow < static_cast<std::size_t>(layout->planes[p].width) * shape.bytesPerElement) {
            setStatus(status, Status::invalidArgument);
            if (release) release();
            return nullptr;
        }
        bases[p] = planes[p].data;
        rows[p] = planes[p].bytesPerRow;
    }
    setStatus(status, Status::success);
    // This constructor is private, so make_shared cannot reach it.
    return PixelBufferRef(new PixelBuffer(*layout, bases, rows, std::move(release)));
}

PixelBufferRef PixelBuffer::mapShared(int fd, const BufferLayout& layout, Status* status, bool readOnly) {
    auto storage = PixelStorage::mapShared(fd, layout.totalSize, readOnly);
    if (!storage) {
        setStatus(status, Status::invalidArgument);
        return nullptr;
    }
    setStatus(status, Status::success);
    return std::make_shared<PixelBuffer>(layout, std::move(storage), nullptr);
}

PixelBuffer::PixelBuffer(const BufferLayout& layout, std::unique_ptr<PixelStorage> storage,
                         std::function<void(std::unique_ptr<PixelStorage>)> recycle)
    : layout_(layout), storage_(std::move(storage)), recycle_(std::move(recycle)) {
    for (std::size_t p = 0; p < layout_.planeCount; ++p) {
        // The storage must not be null here. The pointers stay valid as long as storage_ keeps the
        // block mapped.
        planes_[p] = storage_->data() + layout_.planes[p].offset;
        rowBytes_[p] = layout_.planes[p].bytesPerRow;
    }
}

PixelBuffer::PixelBuffer(const BufferLayout& layout, std::array<uint8_t*, 3> planes,
                         std::array<std::size_t, 3> rowBytes, std::function<void()> release)
    : layout_(layout), planes_(planes), rowBytes_(rowBytes), release_(std::move(release)) {}

PixelBuffer::~PixelBuffer() {
    // Moving the storage out leaves storage_ empty, so the block is not unmapped here as well. No
    // constructor sets both recycle_ and release_.
    if (recycle_ && storage_) {
        recycle_(std::move(storage_));
    }
    if (release_) release_();
}

uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    return plane < layout_.planeCount ? planes_[plane] : nullptr;
}

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
    return plane < layout_.planeCount ? rowBytes_[plane] : 0;
}

int PixelBuffer::widthOfPlane(std::size_t plane) const {
    return plane < layout_.planeCount ? layout_.planes[plane].width : 0;
}

int PixelBuffer::heightOfPlane(std::size_t plane) const {
    return plane < layout_.planeCount ? layout_.planes[plane].height : 0;
}

Status PixelBuffer::lockBaseAddress(uint32_t) {
    locks_.fetch_add(1);
    return Status::success;
}

Status PixelBuffer::unlockBaseAddress(uint32_t) {
    int current = locks_.load();
    // A failed exchange reloads current, so the loop retries with the fresh count and never takes
    // it below zero. If two threads unlock at a count of 1, one moves it to 0 and succeeds; the
    // other then sees 0 and gets an error.
    while (current > 0 && !locks_.compare_exchange_weak(current, current - 1)) {
    }
    return current > 0 ? Status::success : Status::error;
}

// Buffers over external planes have no storage, and private anonymous storage keeps its default of
// -1.
int PixelBuffer::fd() const { return storage_ ? storage_->fd() : -1; }

void PixelBuffer::setAttachment(const std::string& key, std::any value) {
    std::lock_guard lock(attachmentsMutex_);
    attachments_[key] = std::move(value);
}

std::any PixelBuffer::attachment(const std::string& key) const {
    std::lock_guard lock(attachmentsMutex_);
    auto it = attachments_.find(key);
    // Returns a copy made under the mutex, so the caller's value outlives a later replacement or
    // removal.
    return it == attachments_.end() ? std::any{} : it->second;
}

void PixelBuffer::removeAttachment(const std::string& key) {
    std::lock_guard lock(attachmentsMutex_);
    attachments_.erase(key);
}

void PixelBuffer::removeAllAttachments() {
    std::lock_guard lock(attachmentsMutex_);
    attachments_.clear();
}

}  // namespace velorin::media
