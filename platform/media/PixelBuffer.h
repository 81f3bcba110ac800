// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reference-counted pixel buffers.
//
// Every row starts on a 64-byte boundary and its length is rounded up to 64
// bytes; planes start on 64-byte boundaries too. Fresh memory is zero-filled.
// A buffer may be backed by a sealed memfd so that another process can map
// the same pixels (fd()); a buffer from a pool returns its memory to the pool
// when the last reference goes.

#include <any>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/PixelFormat.h"
#include "platform/media/Status.h"

namespace velorin::media {

constexpr std::size_t kRowAlignment = 64;
constexpr std::size_t alignUp(std::size_t n, std::size_t a = kRowAlignment) { return (n + a - 1) / a * a; }

struct PlaneLayout {
    std::size_t offset = 0;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
};

// Where the planes of a buffer of a given size and format lie in one block.
struct BufferLayout {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::invalid;
    std::size_t planeCount = 0;
    std::array<PlaneLayout, 3> planes{};
    std::size_t totalSize = 0;

    // Nothing for an unknown format or a size below 1x1.
    static std::optional<BufferLayout> make(int width, int height, PixelFormat format);
};

// One block of pixel memory: heap or memfd mapping.
class PixelStorage {
public:
    // Zero-filled memory of `size` bytes, 64-byte aligned; nothing on failure.
    static std::unique_ptr<PixelStorage> allocate(std::size_t size, bool shareable);
    // Maps a memfd received from another process; nothing when the descriptor is
    // too small for `size` or can still shrink (it must carry F_SEAL_SHRINK).
    // Takes ownership of `fd` on success and on failure. A read-only mapping
    // (for descriptors opened read-only) faults on any write.
    static std::unique_ptr<PixelStorage> mapShared(int fd, std::size_t size, bool readOnly = false);
    ~PixelStorage();
    PixelStorage(const PixelStorage&) = delete;
    PixelStorage& operator=(const PixelStorage&) = delete;

    uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    PixelStorage() = default;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    int fd_ = -1;
};

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

class PixelBuffer {
public:
    struct Options {
        bool shareable = false;  // memfd-backed
    };

    static PixelBufferRef create(int width, int height, PixelFormat format, Status* status = nullptr);
    static PixelBufferRef create(int width, int height, PixelFormat format, Options options, Status* status = nullptr);
    // Wraps memory the caller owns; `release` runs when the buffer goes.
    // Planes are given as base pointers with their bytes per row.
    struct ExternalPlane {
        uint8_t* data;
        std::size_t bytesPerRow;
    };
    static PixelBufferRef createWithPlanes(int width, int height, PixelFormat format,
                                           const ExternalPlane* planes, std::size_t planeCount,
                                           std::function<void()> release, Status* status = nullptr);
    // A buffer over the memfd `fd` (ownership taken) laid out as `layout`.
    static PixelBufferRef mapShared(int fd, const BufferLayout& layout, Status* status = nullptr,
                                    bool readOnly = false);
    // Wraps a storage block laid out as `layout` (used by pools).
    PixelBuffer(const BufferLayout& layout, std::unique_ptr<PixelStorage> storage,
                std::function<void(std::unique_ptr<PixelStorage>)> recycle);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return layout_.width; }
    int height() const { return layout_.height; }
    PixelFormat format() const { return layout_.format; }
    const BufferLayout& layout() const { return layout_; }
    std::size_t planeCount() const { return layout_.planeCount; }
    bool isPlanar() const { return layout_.planeCount > 1; }

    // The first plane, or the only one of a packed format.
    uint8_t* baseAddress() const { return baseAddressOfPlane(0); }
    std::size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }
    uint8_t* baseAddressOfPlane(std::size_t plane) const;
    std::size_t bytesPerRowOfPlane(std::size_t plane) const;
    int widthOfPlane(std::size_t plane) const;
    int heightOfPlane(std::size_t plane) const;
    // Bytes from the first plane's start to the end of the last plane.
    std::size_t dataSize() const { return layout_.totalSize; }

    // Lock counting for callers that bracket their access; the memory is always mapped.
    enum LockFlags : uint32_t { readWrite = 0, readOnly = 1 };
    Status lockBaseAddress(uint32_t flags = readWrite);
    Status unlockBaseAddress(uint32_t flags = readWrite);
    int lockCount() const { return locks_.load(); }

    // The memfd behind the pixels, or -1.
    int fd() const;
    bool isShareable() const { return fd() >= 0; }

    void setAttachment(const std::string& key, std::any value);
    std::any attachment(const std::string& key) const;
    void removeAttachment(const std::string& key);
    void removeAllAttachments();

    // The host time (CLOCK_MONOTONIC nanoseconds) at which the picture's
    // content was captured; 0 while its source has not said. A picture made
    // from another (a copy, a transform) is given the other's time.
    int64_t captureTime() const { return captureTime_.load(std::memory_order_relaxed); }
    void setCaptureTime(int64_t hostNanos) { captureTime_.store(hostNanos, std::memory_order_relaxed); }

private:
    PixelBuffer(const BufferLayout& layout, std::array<uint8_t*, 3> planes,
                std::array<std::size_t, 3> rowBytes, std::function<void()> release);

    BufferLayout layout_;
    std::array<uint8_t*, 3> planes_{};
    std::array<std::size_t, 3> rowBytes_{};
    std::unique_ptr<PixelStorage> storage_;
    std::function<void(std::unique_ptr<PixelStorage>)> recycle_;
    std::function<void()> release_;
    std::atomic<int> locks_{0};
    std::atomic<int64_t> captureTime_{0};
    mutable std::mutex attachmentsMutex_;
    std::map<std::string, std::any> attachments_;
};

// RAII bracket around lockBaseAddress/unlockBaseAddress.
class PixelBufferLock {
public:
    explicit PixelBufferLock(const PixelBufferRef& buffer, uint32_t flags = PixelBuffer::readWrite)
        : buffer_(buffer), flags_(flags) {
        if (buffer_) buffer_->lockBaseAddress(flags_);
    }
    ~PixelBufferLock() {
        if (buffer_) buffer_->unlockBaseAddress(flags_);
    }
    PixelBufferLock(const PixelBufferLock&) = delete;
    PixelBufferLock& operator=(const PixelBufferLock&) = delete;

private:
    PixelBufferRef buffer_;
    uint32_t flags_;
};

}  // namespace velorin::media
