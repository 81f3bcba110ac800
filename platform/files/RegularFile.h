// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a file that is named to be read, without waiting on it: a named
// pipe that nobody writes to, a device or a socket would hold a plain open()
// or its reads; only a regular file is opened.

#include <sys/stat.h>

#include <string>

namespace velorin::files {

// A descriptor (close-on-exec, read only) of `path` when it is a regular
// file, its status in `status` when given; -1 otherwise, with errno set
// (EINVAL for a file that is not regular). Reads of the file block as usual.
int openRegularFile(const std::string& path, struct stat* status = nullptr);

}  // namespace velorin::files
