// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FileOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace velorin::avfoundation {

namespace {

constexpr int kBufferSize = 256 * 1024;

// Whether nothing has the name; EEXIST in errno when something may.
bool nameIsFree(const char* name) {
    struct stat st {};
    if (::lstat(name, &st) != 0 && errno == ENOENT) return true;
    errno = EEXIST;
    return false;
}

// Runs `step` (a read or write of what is left after `done` bytes) until all
// `size` bytes are through; false at an error or the end of the file.
template <class Step>
bool wholly(std::size_t size, Step step) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

constexpr char kHiddenPrefix[] = ".velorin-";
constexpr char kHiddenSuffix[] = ".part";

bool isHiddenName(const std::string& name) {
    const std::size_t prefix = sizeof kHiddenPrefix - 1, suffix = sizeof kHiddenSuffix - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, kHiddenPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kHiddenSuffix) == 0;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Removes the hidden files in `folder` that nobody writes any more (their
// writer died): a live writer holds its file's lock.
void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isHiddenName(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// Renames `from` to `to` only while nothing has that name; EEXIST when
// something has.
bool renameToFreeName(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system takes no such rename (NFS, some FUSE): a hard link
    // refuses a taken name as well.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // No hard links either (vfat, exFAT): look, then rename; only a file
    // made under that name in between would be replaced.
    return nameIsFree(to) && ::rename(from, to) == 0;
}

}  // namespace

std::string FileOutput::nameWith(int n) const {
    if (n == 0) return requested_;
    const std::size_t slash = requested_.find_last_of('/');
    const std::size_t dot = requested_.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? requested_.substr(0, dot) : requested_;
    const std::string extension = hasExtension ? requested_.substr(dot) : std::string();
    return stem + "-" + std::to_string(n) + extension;
}

template <class Take>
bool FileOutput::takeFirstFreeName(Take take) {
    for (; suffix_ <= kMaxNameSuffix; ++suffix_) {
        path_ = nameWith(suffix_);
        if (take(path_.c_str())) return true;
        if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
}

bool FileOutput::openUnnamed(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    // publish() links the file through /proc; without it (not mounted, or
    // another file system there) the file could never get its name.
    struct stat file {}, link {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::fstat(fd_, &file) == 0 && ::stat(self.c_str(), &link) == 0 && file.st_ino == link.st_ino &&
        file.st_dev == link.st_dev)
        return true;
    ::close(fd_);
    fd_ = -1;
    errno = EOPNOTSUPP;
    return false;
}

bool FileOutput::openHidden(const std::string& folder) {
    removeLeftovers(folder);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[10] = {};
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return false;
        std::string name = folder + "/" + kHiddenPrefix;
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        name += kHiddenSuffix;
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Locked while it is written, so that no other open takes it for a
        // leftover; one that removed it before the lock makes us try again.
        // Where there are no locks, no open removes it either.
        struct stat st {};
        const bool locked = ::flock(fd_, LOCK_EX) == 0;
        if ((locked || errno != EINTR) && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
            temporary_ = std::move(name);
            return true;
        }
        ::close(fd_);
        fd_ = -1;
    }
    errno = EEXIST;
    return false;
}

bool FileOutput::open(const std::string& path, int* error) {
    requested_ = path;
    const std::string folder = folderOf(path);
    bool ok = openUnnamed(folder);
    if (!ok && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) ok = openHidden(folder);
    // The name it will get: the first free one now (publish looks again).
    if (ok) ok = takeFirstFreeName(nameIsFree);
    if (!ok) {
        const int code = errno;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        dropTemporary();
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
    if (!temporary_.empty()) {
        named_ = takeFirstFreeName([this](const char* name) { return renameToFreeName(temporary_.c_str(), name); });
        if (named_) temporary_.clear();
    } else {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        named_ = takeFirstFreeName([&self](const char* name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        });
    }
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
    auto* bytes = static_cast<uint8_t*>(data);
    return wholly(size, [&](std::size_t done) {
        return ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    });
}

bool FileOutput::writeAt(int64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return wholly(size, [&](std::size_t done) {
        return ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    });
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
    dropTemporary();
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
    return (named_ || !temporary_.empty()) && fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void FileOutput::freeContext() {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void FileOutput::dropTemporary() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void FileOutput::discard() {
    freeContext();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (named_ && !path_.empty()) ::unlink(path_.c_str());
    dropTemporary();
    named_ = false;
}

}  // namespace velorin::avfoundation
