// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading and writing a whole span of bytes at an offset of a file (pread,
// pwrite), past short transfers and interrupted calls. The descriptor's own
// position stays where it was.

#include <cstddef>
#include <cstdint>

namespace velorin::files {

// All `size` bytes at `offset` into `data`; false at an error (errno says
// which) or when the file ends first.
bool readAt(int fd, int64_t offset, void* data, std::size_t size);
// All `size` bytes of `data` to `offset`; false at an error (errno says which).
bool writeAt(int fd, int64_t offset, const void* data, std::size_t size);

}  // namespace velorin::files
