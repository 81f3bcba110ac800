// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FreeName.h"

#include <sys/stat.h>

namespace velorin::avfoundation {

// Builds the numbered variants of a requested name and tells whether a name is taken:
// "/v/clip.mov" with 2 gives "/v/clip-2.mov". A dot counts as an extension after a slash only with
// a character between them, so "/v/.clip" gives "/v/.clip-1" and a dot in a folder's name is
// ignored.
std::string FreeName::with(int n) const {
    if (n == 0) return requested_;
    const std::size_t slash = requested_.find_last_of('/');
    const std::size_t dot = requested_.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? requested_.substr(0, dot) : requested_;
    const std::string extension = hasExtension ? requested_.substr(dot) : std::string();
    return stem + "-" + std::to_string(n) + extension;
}

bool FreeName::isFree(const char* name) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as taken, as does a name
    // whose lookup fails for a reason other than ENOENT.
    if (::lstat(name, &st) != 0 && errno == ENOENT) return true;
    errno = EEXIST;
    return false;
}

std::string FreeName::folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // A slash at position 0 is the root itself; cutting there would give an empty folder.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace velorin::avfoundation
