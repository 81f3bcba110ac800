// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file made in its folder with no name at all (O_TMPFILE) and linked under
// its name only later, through its /proc/self/fd entry: until then nothing a
// reader lists shows it, and a process that dies leaves nothing behind.
// vfat, exFAT, NTFS, FUSE and NFS make no such files.

#include <string>

namespace velorin::avfoundation {

class UnnamedFile {
public:
    // A descriptor (read and write, close-on-exec) of a new unnamed file in
    // `folder` whose /proc/self/fd link works; -1 otherwise, errno saying
    // why (EOPNOTSUPP where the link cannot be made).
    static int open(const std::string& folder);
    // Gives the file of `fd` the name `name`; false with errno otherwise
    // (EEXIST while something has that name: it is never replaced).
    static bool link(int fd, const char* name);
};

}  // namespace velorin::avfoundation
