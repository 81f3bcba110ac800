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
//
// An output may also be made before its file (hold): what is written is held
// in memory, at most kHeldLimit bytes, until makeFile() makes the file, which
// on a slow disk (a network share) takes seconds; the held bytes then go to
// it and the rest is written straight there. A publish() asked for meanwhile
// names the file once it is made. The writes and questions may come from one
// thread while makeFile() runs on another.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avfoundation/FreeName.h"
#include "platform/avfoundation/HiddenFile.h"

struct AVIOContext;

namespace velorin::avfoundation {

class FileOutput {
public:
    // Up to this many "-N" names are tried after a taken one.
    static constexpr int kMaxNameSuffix = FreeName::kMaxSuffix;

    // The most held before the file is made; a write past it fails with
    // ETIMEDOUT (heldTooLong()).
    static constexpr std::size_t kHeldLimit = 64u << 20;

    // Makes the file for `path` (named "stem-N.ext" when `path` is taken);
    // false with errno in `error` otherwise.
    bool open(const std::string& path, int* error);
    // An output for `path` whose file is made later (makeFile); false with
    // errno in `error` when no output can be made.
    bool hold(const std::string& path, int* error);
    // Makes the file of a held output as open() would, and writes what is
    // held into it; false with errno in `error` when it cannot be made or
    // written, or the output was closed or discarded meanwhile (ECANCELED).
    bool makeFile(int* error);
    // No file yet: what is written is held.
    bool holding() const;
    // A write failed because the file was not made in time.
    bool heldTooLong() const;
    ~FileOutput();
    FileOutput() = default;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    AVIOContext* context() const { return io_; }
    // The name the file has, or the one it will be given.
    std::string path() const;
    bool published() const;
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
    bool failed() const;

private:
    static int writePacket(void* opaque, uint8_t* data, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    // The file for `path`: its descriptor, with the name it will get in
    // `name` and its hidden name, where it has one, in `hidden`; -1 with
    // errno otherwise.
    static int makeFor(const std::string& path, FreeName& name, HiddenFile& hidden);
    bool allocateContext(int* error);
    bool publishLocked(int* error);
    void freeContext();
    // What is held, at `offset`; the part there is.
    std::size_t readHeld(int64_t offset, void* data, std::size_t size) const;
    void writeHeld(int64_t offset, const void* data, std::size_t size);

    // Every field below; the I/O of a write or a seek is done under it, the
    // making of a held output's file outside it.
    mutable std::mutex mutex_;
    std::string requested_;
    FreeName name_;
    bool named_ = false;
    HiddenFile hidden_;  // when written under a hidden name until publish()
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    bool failed_ = false;
    bool holding_ = false;
    std::vector<uint8_t> held_;
    int64_t heldAt_ = 0;     // where the next write goes
    bool wantsName_ = false;  // publish() was asked for while holding
    bool ended_ = false;      // closed or discarded
    bool heldTooLong_ = false;
};

}  // namespace velorin::avfoundation
