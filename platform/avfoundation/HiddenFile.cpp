// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/HiddenFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/avfoundation/FreeName.h"
#include "platform/files/UnheldFiles.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

constexpr char kHiddenPrefix[] = ".velorin-";
constexpr char kHiddenSuffix[] = ".part";

// Removes the hidden name `path`; false (logged) when it stays. One that is
// gone already (its folder removed, say) is no failure.
bool removeName(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    log::error("Record: cannot remove the hidden file " + path + ": " + std::strerror(errno) +
               "; the next start or recording in that folder removes it");
    return false;
}

// Renames `from` to `to` only while nothing has that name; EEXIST when
// something has. `from` stays a second name of the file when the hard link
// that named it could be made but `from` could not be removed then.
bool renameToFreeName(const char* from, const char* to, bool& fromStays) {
    fromStays = false;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system takes no such rename (NFS, some FUSE): a hard link
    // refuses a taken name as well.
    if (::link(from, to) == 0) {
        fromStays = !removeName(from);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // No hard links either (vfat, exFAT): look, then rename; only a file
    // made under that name in between would be replaced.
    return FreeName::isFree(to) && ::rename(from, to) == 0;
}

}  // namespace

bool HiddenFile::isHiddenName(const std::string& name) {
    const std::size_t prefix = sizeof kHiddenPrefix - 1, suffix = sizeof kHiddenSuffix - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, kHiddenPrefix) == 0 &&
           name.compare(name.size() - suffix, suffix, kHiddenSuffix) == 0;
}

// A live writer holds its file's lock. A leftover may also be a second name
// of a movie whose hidden name could not be removed: removing it leaves the
// movie under its own name.
void HiddenFile::removeLeftovers(const std::string& folder) {
    files::forEachUnheldFile(folder, &HiddenFile::isHiddenName, [](const std::string& path) { removeName(path); });
}

int HiddenFile::open(const std::string& folder) {
    removeLeftovers(folder);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[10] = {};
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
        std::string name = folder + "/" + kHiddenPrefix;
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        name += kHiddenSuffix;
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Locked while it is written, so that no other open takes it for a
        // leftover; one that removed it before the lock makes us try again.
        // Where there are no locks, no open removes it either.
        struct stat st {};
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        if ((locked || errno != EINTR) && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            path_ = std::move(name);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool HiddenFile::rename(const char* to) {
    bool stays = false;
    if (!renameToFreeName(path_.c_str(), to, stays)) return false;
    // A hidden name that stayed is tried again by remove().
    if (!stays) path_.clear();
    return true;
}

void HiddenFile::remove() {
    if (!path_.empty()) removeName(path_);
    path_.clear();
}

}  // namespace velorin::avfoundation
