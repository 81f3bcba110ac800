// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory a web page's pictures cross from the page's process to the
// application in: one anonymous file (memfd), made by the application and
// handed to the page's process alone: it is close-on-exec, and only the page's
// program is given it (WebPageProcess). The page's process grows it to the
// picture it writes; each side maps as much as it needs. It is sealed against
// shrinking (and against further seals), so a mapping of either side stays
// valid whatever the other does.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>

namespace velorin::ui {

class SharedFrameMemory {
public:
    // The seals of the application's file.
    static constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_SEAL;

    // A new, empty, sealed file (the application's side); invalid when none
    // could be made.
    SharedFrameMemory();
    // The file of the descriptor `fd`, which it takes and makes close-on-exec
    // (the page's side).
    explicit SharedFrameMemory(int fd);
    ~SharedFrameMemory();
    SharedFrameMemory(const SharedFrameMemory&) = delete;
    SharedFrameMemory& operator=(const SharedFrameMemory&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // At least `bytes` of the file, mapped; with `grow` the file is made that
    // large first. Null when the file is smaller (and not grown) or cannot be mapped.
    uint8_t* map(std::size_t bytes, bool grow);

    // The largest picture either side accepts: 8192 x 8192 BGRA.
    static constexpr std::size_t kMaxBytes = std::size_t(8192) * 8192 * 4;

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace velorin::ui
