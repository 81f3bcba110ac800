// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/UnheldFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin::files {

void forEachUnheldFile(const std::string& folder, const std::function<bool(const std::string& name)>& matches,
                       const std::function<void(const std::string& path)>& leftover) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!matches(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        // Open for writing: NFS takes an exclusive lock only on such a
        // descriptor (it locks as fcntl does).
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat held {}, named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            leftover(path);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace velorin::files
