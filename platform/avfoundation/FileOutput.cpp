// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FileOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/avfoundation/UnnamedFile.h"
#include "platform/files/PositionalIo.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace velorin::avfoundation {

namespace {

// Feeds FFmpeg's writes into a file that gets its name late, or into memory until that file
// exists. open() makes the file at once; hold() starts in memory and makeFile() later moves the
// bytes across. writePacket() and seek() are the callbacks behind the AVIO context, while readAt()
// and writeAt() reach the same bytes past it. publish() names the file, and close() or discard()
// ends the output. The callbacks lock mutex_ themselves, so nothing that flushes the context may
// hold it.
constexpr int kBufferSize = 256 * 1024;

}  // namespace

int FileOutput::makeFor(const std::string& path, FreeName& name, HiddenFile& hidden) {
    name = FreeName(path);
    const std::string folder = FreeName::folderOf(path);
    int fd = UnnamedFile::open(folder);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = hidden.open(folder);
    // The name it will get: the first free one now (publish looks again).
    if (fd >= 0 && name.takeFirst(FreeName::isFree)) return fd;
    // Saved first, because the cleanup below may change errno before the caller reads it.
    const int code = errno;
    if (fd >= 0) ::close(fd);
    hidden.remove();
    errno = code;
    return -1;
}

bool FileOutput::open(const std::string& path, int* error) {
    FreeName name;
    HiddenFile hidden;
    const int fd = makeFor(path, name, hidden);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        requested_ = path;
        name_ = std::move(name);
        hidden_ = std::move(hidden);
        fd_ = fd;
    }
    if (!allocateContext(error)) {
        discard();
        return false;
    }
    return true;
}

bool FileOutput::hold(const std::string& path, int* error) {
    {
        std::lock_guard lock(mutex_);
        requested_ = path;
        name_ = FreeName(path);
        holding_ = true;
    }
    return allocateContext(error);
}

bool FileOutput::allocateContext(int* error) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    io_ = buffer ? avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &FileOutput::writePacket, &FileOutput::seek)
                 : nullptr;
    if (io_) return true;
    // A context that was not made never took the buffer, so it is freed here; av_free() accepts
    // null.
    av_free(buffer);
    if (error) *error = ENOMEM;
    return false;
}

bool FileOutput::makeFile(int* error) {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (!holding_ || ended_) {
            if (error) *error = ECANCELED;
            return false;
        }
        path = requested_;
    }
    // The slow part (a share's listing and locks), while the writes go on
    // into memory.
    FreeName name;
    HiddenFile hidden;
    const int fd = makeFor(path, name, hidden);
    const int code = errno;
    std::lock_guard lock(mutex_);
    const auto give_up = [&](int why) {
        if (fd >= 0) ::close(fd);
        hidden.remove();
        if (error) *error = why;
        return false;
    };
    if (fd < 0) return give_up(code);
    // close() or discard() may have run while the file was being made without the lock; the new
    // file is then dropped.
    if (ended_) return give_up(ECANCELED);
    // The held bytes go in whole, and the descriptor then moves to where the next write belongs:
    // with 1000 bytes held and heldAt_ at 40, the file gets 1000 bytes and writing goes on at 40.
    if (!files::writeAt(fd, 0, held_.data(), held_.size()) || ::lseek(fd, static_cast<off_t>(heldAt_), SEEK_SET) < 0)
        return give_up(errno);
    fd_ = fd;
    name_ = std::move(name);
    hidden_ = std::move(hidden);
    holding_ = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(held_);
    // A publish() asked for while holding is carried out now, so its failure is reported here.
    return !wantsName_ || publishLocked(error);
}

FileOutput::~FileOutput() { close(); }

std::string FileOutput::path() const {
    std::lock_guard lock(mutex_);
    return holding_ ? requested_ : name_.current();
}

bool FileOutput::published() const {
    std::lock_guard lock(mutex_);
    return named_;
}

bool FileOutput::holding() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

bool FileOutput::heldTooLong() const {
    std::lock_guard lock(mutex_);
    return heldTooLong_;
}

bool FileOutput::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

bool FileOutput::publish(int* error) {
    std::lock_guard lock(mutex_);
    if (holding_) {
        // Named once it is made.
        wantsName_ = true;
        return true;
    }
    return publishLocked(error);
}

// Needs mutex_ held, as both callers have it. A file that is already named is left alone, so a
// second publish changes nothing.
bool FileOutput::publishLocked(int* error) {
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

std::size_t FileOutput::readHeld(int64_t offset, void* data, std::size_t size) const {
    if (offset < 0 || static_cast<std::size_t>(offset) >= held_.size()) return 0;
    // A read that runs past the end is cut short: 30 bytes at offset 90 of 100 held give 10, which
    // readAt() reports as false.
    const std::size_t n = std::min(size, held_.size() - static_cast<std::size_t>(offset));
    std::memcpy(data, held_.data() + offset, n);
    return n;
}

void FileOutput::writeHeld(int64_t offset, const void* data, std::size_t size) {
    const std::size_t end = static_cast<std::size_t>(offset) + size;
    // A write past the end grows the buffer and zero-fills the gap, as a file would: 20 bytes at
    // offset 150 after 100 held make 170, with bytes 100 to 149 zero. Callers check the offset and
    // the limit first.
    if (held_.size() < end) held_.resize(end);
    std::memcpy(held_.data() + offset, data, size);
}

int FileOutput::writePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<FileOutput*>(opaque);
    std::lock_guard lock(self->mutex_);
    if (self->holding_) {
        // The limit applies to where the write would end, not to how much was written in all:
        // ending at exactly 64 MiB passes, one byte more fails.
        if (static_cast<std::size_t>(self->heldAt_) + static_cast<std::size_t>(size) > kHeldLimit) {
            self->failed_ = self->heldTooLong_ = true;
            return AVERROR(ETIMEDOUT);
        }
        self->writeHeld(self->heldAt_, data, static_cast<std::size_t>(size));
        self->heldAt_ += size;
        return size;
    }
    int done = 0;
    // write() may take only part of the data, so the loop goes on from what is done; an
    // interrupted call is repeated.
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
    std::lock_guard lock(self->mutex_);
    if (self->holding_) {
        const auto size = static_cast<int64_t>(self->held_.size());
        if (whence & AVSEEK_SIZE) return size;
        int64_t to = offset;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: break;
            case SEEK_CUR: to += self->heldAt_; break;
            case SEEK_END: to += size; break;
            default: return AVERROR(EINVAL);
        }
        if (to < 0) return AVERROR(EINVAL);
        // A position past the end is allowed; the next write fills the gap.
        self->heldAt_ = to;
        return to;
    }
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(self->fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

bool FileOutput::readAt(int64_t offset, void* data, std::size_t size) const {
    std::lock_guard lock(mutex_);
    if (holding_) return readHeld(offset, data, size) == size;
    return files::readAt(fd_, offset, data, size);
}

bool FileOutput::writeAt(int64_t offset, const void* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (holding_) {
        if (offset < 0 || static_cast<std::size_t>(offset) + size > kHeldLimit) return false;
        writeHeld(offset, data, size);
        return true;
    }
    return files::writeAt(fd_, offset, data, size);
}

bool FileOutput::close() {
    if (io_) {
        // Flushed without mutex_, because the flush calls writePacket(), which locks it; holding
        // it here would deadlock.
        avio_flush(io_);
        const bool failedFlush = io_->error < 0;
        freeContext();
        std::lock_guard lock(mutex_);
        failed_ = failed_ || failedFlush;
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    std::vector<uint8_t>().swap(held_);  // a file never made keeps nothing
    if (fd_ >= 0) {
        // EINVAL means that the descriptor does not support syncing, so it is not counted as a
        // failed write.
        if (::fsync(fd_) != 0 && errno != EINVAL) failed_ = true;
        if (::close(fd_) != 0) failed_ = true;
        fd_ = -1;
    }
    // Never published: kept no more than an unnamed file would be.
    hidden_.remove();
    return !failed_;
}

bool FileOutput::truncate(int64_t length) {
    // Freed without a flush, so buffered bytes are dropped; context() is null afterwards.
    freeContext();
    std::lock_guard lock(mutex_);
    if (holding_) {
        if (length < 0) return false;
        held_.resize(std::min(held_.size(), static_cast<std::size_t>(length)));
        heldAt_ = std::min(heldAt_, length);
        return true;
    }
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

int64_t FileOutput::size() const {
    std::lock_guard lock(mutex_);
    if (holding_) return static_cast<int64_t>(held_.size());
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FileOutput::removed() const {
    std::lock_guard lock(mutex_);
    struct stat st {};
    // An unnamed file has no links from the start, so a count of zero shows a removal only once
    // the file is published or has a hidden name.
    return !holding_ && (named_ || hidden_.hidden()) && fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void FileOutput::freeContext() {
    if (io_) {
        // The buffer is taken from the context because FFmpeg may have replaced the one it was
        // given, and avio_context_free() does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void FileOutput::discard() {
    freeContext();
    std::lock_guard lock(mutex_);
    ended_ = true;
    std::vector<uint8_t>().swap(held_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Only a name this output took is unlinked; before publishing, the chosen name may by now
    // belong to another file.
    if (named_ && !name_.current().empty()) ::unlink(name_.current().c_str());
    hidden_.remove();
    named_ = false;
}

}  // namespace velorin::avfoundation
