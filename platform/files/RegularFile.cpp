// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velorin::files {

int openRegularFile(const std::string& path, struct stat* status) {
    // Not blocking: the open of a named pipe without a writer returns at
    // once; for a regular file the flag changes nothing and is dropped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int code = known ? EINVAL : errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (status) *status = st;
    return fd;
}

}  // namespace velorin::files
