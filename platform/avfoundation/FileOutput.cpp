// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FileOutput.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace velorin::avfoundation {

namespace {
constexpr int kBufferSize = 256 * 1024;
}

bool FileOutput::open(const std::string& path, int* error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    path_ = path;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    io_ = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &FileOutput::writePacket, &FileOutput::seek)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        if (error) *error = ENOMEM;
        discard();
        return false;
    }
    return true;
}

FileOutput::~FileOutput() { close(); }

int FileOutput::writePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileOutput*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            self->failed_ = true;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

int64_t FileOutput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileOutput*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(self->fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

bool FileOutput::close() {
    if (io_) {
        avio_flush(io_);
        if (io_->error < 0) failed_ = true;
        freeContext();
    }
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0 && errno != EINVAL) failed_ = true;
        if (::close(fd_) != 0) failed_ = true;
        fd_ = -1;
    }
    return !failed_;
}

bool FileOutput::closeAt(int64_t length) {
    freeContext();
    if (fd_ < 0) return false;
    bool ok = ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
    if (::fsync(fd_) != 0 && errno != EINVAL) ok = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
}

bool FileOutput::removed() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void FileOutput::freeContext() {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void FileOutput::discard() {
    freeContext();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace velorin::avfoundation
