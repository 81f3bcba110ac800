// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FileOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/avfoundation/UnnamedFile.h"
#include "platform/files/PositionalIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace velorin::avfoundation {

namespace {

constexpr int kBufferSize = 256 * 1024;

}  // namespace

bool FileOutput::open(const std::string& path, int* error) {
    name_ = FreeName(path);
    const std::string folder = FreeName::folderOf(path);
    fd_ = UnnamedFile::open(folder);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd_ = hidden_.open(folder);
    // The name it will get: the first free one now (publish looks again).
    const bool ok = fd_ >= 0 && name_.takeFirst(FreeName::isFree);
    if (!ok) {
        const int code = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        hidden_.remove();
        if (error) *error = code;
        return false;
    }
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

bool FileOutput::publish(int* error) {
    if (named_) return true;
    if (fd_ < 0) {
        if (error) *error = EBADF;
        return false;
    }
    if (hidden_.hidden())
        named_ = name_.takeFirst([this](const char* name) { return hidden_.rename(name); });
    else
        named_ = name_.takeFirst([this](const char* name) { return UnnamedFile::link(fd_, name); });
    if (!named_ && error) *error = errno;
    return named_;
}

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

bool FileOutput::readAt(int64_t offset, void* data, std::size_t size) const {
    return files::readAt(fd_, offset, data, size);
}

bool FileOutput::writeAt(int64_t offset, const void* data, std::size_t size) {
    return files::writeAt(fd_, offset, data, size);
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
    // Never published: kept no more than an unnamed file would be.
    hidden_.remove();
    return !failed_;
}

bool FileOutput::truncate(int64_t length) {
    freeContext();
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

int64_t FileOutput::size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileOutput::removed() const {
    struct stat st {};
    return (named_ || hidden_.hidden()) && fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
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
    if (named_ && !path().empty()) ::unlink(path().c_str());
    hidden_.remove();
    named_ = false;
}

}  // namespace velorin::avfoundation
