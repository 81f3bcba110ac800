// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A seekable FFmpeg output over a file of our own that gets its name only
// when it holds something worth keeping: it is made unnamed in its folder
// (UnnamedFile), and publish() links it under the first free name
// (FreeName), so a process that dies before that leaves nothing a reader
// could list. An existing file is never opened, truncated or replaced. Where
// the file system makes no unnamed files (vfat, exFAT, NTFS, FUSE, NFS), or
// the link through /proc/self/fd cannot be made, the file is written under a
// hidden name (HiddenFile) and publish() renames it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/avfoundation/FreeName.h"
#include "platform/avfoundation/HiddenFile.h"

struct AVIOContext;

namespace velorin::avfoundation {

class FileOutput {
public:
    // Up to this many "-N" names are tried after a taken one.
    static constexpr int kMaxNameSuffix = FreeName::kMaxSuffix;

    // Makes the file for `path` (named "stem-N.ext" when `path` is taken);
    // false with errno in `error` otherwise.
    bool open(const std::string& path, int* error);
    ~FileOutput();
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    AVIOContext* context() const { return io_; }
    // The name the file has, or the one it will be given.
    const std::string& path() const { return name_.current(); }
    bool published() const { return named_; }
    // Gives the file its name (the next free one when that was taken
    // meanwhile); true when it has one. errno in `error` otherwise.
    bool publish(int* error = nullptr);

    // Bytes at `offset`, read or written past FFmpeg's buffer, which the
    // caller has flushed. False when not all of them could be.
    bool readAt(int64_t offset, void* data, std::size_t size) const;
    bool writeAt(int64_t offset, const void* data, std::size_t size);

    // Flushes and closes; false when a write failed on the way. A file that
    // was never published is not kept.
    bool close();
    // Drops what is still buffered and cuts the file to its first `length`
    // bytes, keeping it open for writeAt(): what a failed write left half
    // done goes.
    bool truncate(int64_t length);
    // The file's length on disk; -1 when it cannot be told.
    int64_t size() const;
    // Whether the file has been unlinked (its folder removed, say) while
    // it is still being written.
    bool removed() const;
    // Closes and removes the file (used when nothing worth keeping was written).
    void discard();
    bool failed() const { return failed_; }

private:
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    void freeContext();

    FreeName name_;
    bool named_ = false;
    HiddenFile hidden_;  // when written under a hidden name until publish()
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    bool failed_ = false;
};

}  // namespace velorin::avfoundation
