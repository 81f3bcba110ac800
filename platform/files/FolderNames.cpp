// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/FolderNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velorin::files {

bool folderTakesName(const std::string& folder, const std::string& name) {
    std::string probe = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errno != EINVAL;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace velorin::files
