// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/UnnamedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velorin::avfoundation {

namespace {

std::string procLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int UnnamedFile::open(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // The name is given through /proc; without it (not mounted, or another
    // file system there) the file could never get its name.
    struct stat file {}, link {};
    if (::fstat(fd, &file) == 0 && ::stat(procLink(fd).c_str(), &link) == 0 && file.st_ino == link.st_ino &&
        file.st_dev == link.st_dev)
        return fd;
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
}

bool UnnamedFile::link(int fd, const char* name) {
    return ::linkat(AT_FDCWD, procLink(fd).c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace velorin::avfoundation
