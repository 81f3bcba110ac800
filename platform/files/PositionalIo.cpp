// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/PositionalIo.h"

#include <unistd.h>

#include <cerrno>

namespace velorin::files {

namespace {

// Runs `step` (a transfer of what is left after `done` bytes) until all
// `size` bytes are through; false at an error or the end of the file.
template <class Step>
bool wholly(std::size_t size, Step step) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool readAt(int fd, int64_t offset, void* data, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    return wholly(size, [&](std::size_t done) {
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    });
}

bool writeAt(int fd, int64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return wholly(size, [&](std::size_t done) {
        return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + int64_t(done)));
    });
}

}  // namespace velorin::files
