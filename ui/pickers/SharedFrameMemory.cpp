// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SharedFrameMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin::ui {

SharedFrameMemory::SharedFrameMemory() : fd_(::memfd_create("velorin-web-page", MFD_CLOEXEC | MFD_ALLOW_SEALING)) {
    // Without the seal a page process could shrink the file under this side's
    // mapping, and the next read would end the application.
    if (fd_ >= 0 && ::fcntl(fd_, F_ADD_SEALS, kSeals) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

SharedFrameMemory::SharedFrameMemory(int fd) : fd_(fd) {
    // It came to this process alone; what this process starts gets none of it.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
}

SharedFrameMemory::~SharedFrameMemory() {
    if (data_) ::munmap(data_, mapped_);
    if (fd_ >= 0) ::close(fd_);
}

uint8_t* SharedFrameMemory::map(std::size_t bytes, bool grow) {
    if (fd_ < 0 || bytes == 0 || bytes > kMaxBytes) return nullptr;
    if (bytes <= mapped_) return data_;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return nullptr;
    std::size_t size = static_cast<std::size_t>(info.st_size);
    if (size < bytes) {
        if (!grow || ::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return nullptr;
        size = bytes;
    }
    void* mapped = ::mmap(nullptr, size, grow ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (data_) ::munmap(data_, mapped_);
    data_ = static_cast<uint8_t*>(mapped);
    mapped_ = size;
    return data_;
}

}  // namespace velorin::ui
