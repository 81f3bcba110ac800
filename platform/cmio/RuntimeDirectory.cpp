// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/RuntimeDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log/Log.h"

namespace velorin::cmio {

// Picks the per-user folder path, makes the folder if needed, then judges what is really there
// through an open descriptor before returning the path. Each failure logs a line and gives
// nothing.
std::optional<std::string> runtimeDirectory() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset; uid 1000 then gets /tmp/velorin-1000.
    const std::string path = base && *base ? std::string(base) + "/velorin"
                                           : "/tmp/velorin-" + std::to_string(getuid());
    // EEXIST is no failure: the checks below decide whether the existing folder will do.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        log::error("cannot create the runtime folder " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Open without following a symlink, then check what was opened.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        log::error("the runtime folder " + path + " is not a plain directory: " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    bool safe = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // Any group or other bit triggers the chmod: 0755 & 0077 is 0055, so the mode becomes 0700.
    if (safe && (st.st_mode & 0077) != 0) safe = fchmod(fd, 0700) == 0;
    close(fd);
    if (!safe) {
        log::error("the runtime folder " + path + " is not owned by this user or cannot be made private");
        return std::nullopt;
    }
    return path;
}

}  // namespace velorin::cmio
