// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velorin::files {

// Pairs one descriptor with one temporary name: an open fd_ means bytes can still be added, a
// non-empty temporary_ means there is a file discard() has to unlink. The constructor sets both or
// neither; commit() gives up the descriptor first and the name only after the rename. A failing
// write() or commit() goes through fail(), which words the error and discards, so later calls
// return false at once and the first error stays.
AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    const std::filesystem::path target(path_);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    for (int attempt = 0; attempt < 10; ++attempt) {
        temporary_ = pattern;
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            cause_ = std::strerror(errno);
            error_ = "cannot create a file beside it: " + cause_;
            temporary_.clear();
            return;
        }
        // Locked while it is written, so that a sweep of what writers that
        // died left takes it for no leftover; one that removed it before the
        // lock makes us try again. Where there are no locks, no sweep removes
        // it either.
        struct stat st {};
        if (::flock(fd_, LOCK_EX) == 0 || errno != EINTR) {
            if (::fstat(fd_, &st) == 0 && st.st_nlink > 0) return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    cause_ = std::strerror(EEXIST);
    error_ = "cannot create a file beside it: " + cause_;
    temporary_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk.
        if (n <= 0) return fail("cannot write the file", n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::commit(mode_t mode) {
    if (fd_ < 0) return false;
    // Flushed before the rename: otherwise a crash could leave the target's name on a file whose
    // bytes never reached the disk.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return fail("cannot write the file", errno);
    const int fd = fd_;
    // Cleared before close(), so that discard() cannot close the same number again after another
    // thread was given it.
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot write the file", errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail("cannot replace " + path_, errno);
    temporary_.clear();
    return true;
}

bool AtomicFile::fail(const std::string& what, int code) {
    cause_ = std::strerror(code);
    error_ = what + ": " + cause_;
    discard();
    return false;
}

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace velorin::files
