// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file written under a hidden name in its folder (".velorin-*.part") and
// renamed to its own name once it holds something worth keeping: the way
// to make a movie before it has its name where the folder's file system
// makes no unnamed files (vfat, exFAT, NTFS, FUSE, NFS). The file is locked
// while it is written, so a hidden file that nobody holds is a leftover: of a
// writer that died, or one whose removal failed (logged). Opening a new one
// removes those of its folder, and so does the application's start in the
// record folder; the media library lists none.

#include <string>
#include <utility>

namespace velorin::avfoundation {

class HiddenFile {
public:
    // Whether `name` (a folder entry's name) is such a hidden file's.
    static bool isHiddenName(const std::string& name);
    // Removes the hidden files in `folder` that nobody writes any more.
    static void removeLeftovers(const std::string& folder);

    HiddenFile() = default;
    ~HiddenFile() = default;
    HiddenFile(const HiddenFile&) = delete;
    HiddenFile& operator=(const HiddenFile&) = delete;
    // The hidden name goes with the move (one moved onto has none of its own).
    HiddenFile(HiddenFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    HiddenFile& operator=(HiddenFile&& other) noexcept {
        path_ = std::exchange(other.path_, {});
        return *this;
    }

    // A descriptor (read and write, close-on-exec) of a new hidden file in
    // `folder`, locked; -1 otherwise, errno saying why.
    int open(const std::string& folder);
    // Whether the file still has its hidden name.
    bool hidden() const { return !path_.empty(); }
    // Gives the file the name `to` only while nothing has that name (EEXIST
    // when something has); the hidden name goes. Where it cannot go at once
    // (a hard link named the file), the file is named all the same and
    // remove() tries again.
    bool rename(const char* to);
    // Removes the hidden name, should the file still have one; a failure is
    // logged, and the application's next start removes it.
    void remove();

private:
    std::string path_;  // the hidden name until it goes
};

}  // namespace velorin::avfoundation
