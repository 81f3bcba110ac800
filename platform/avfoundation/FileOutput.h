// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A seekable FFmpeg output over a file we created ourselves with O_EXCL, so
// that an existing file is never opened, truncated or replaced.

#include <cstdint>
#include <string>

struct AVIOContext;

namespace velorin::avfoundation {

class FileOutput {
public:
    // Creates `path` exclusively; false with errno kept in `error` otherwise.
    bool open(const std::string& path, int* error);
    ~FileOutput();
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    AVIOContext* context() const { return io_; }
    // Flushes and closes; false when a write failed on the way.
    bool close();
    // Drops what is still buffered, cuts the file to its first `length`
    // bytes and closes it: what a failed write left half done goes.
    bool closeAt(int64_t length);
    // Whether the file has been unlinked (its folder removed, say) while
    // it is still being written.
    bool removed() const;
    // Removes the file (used when nothing was ever written to it).
    void discard();
    bool failed() const { return failed_; }

private:
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void freeContext();

    std::string path_;
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    bool failed_ = false;
};

}  // namespace velorin::avfoundation
