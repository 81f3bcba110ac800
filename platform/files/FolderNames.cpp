// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/FolderNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace velorin::files {

namespace {

// Whether a hidden file holding `name` can be made in `folder`; it is removed again.
bool canMake(const std::string& folder, const std::string& name) {
    std::string probe = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

bool folderTakesName(const std::string& folder, const std::string& name, const std::string& plainName) {
    if (canMake(folder, name)) return true;
    return !canMake(folder, plainName);
}

}  // namespace velorin::files
