// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a library load reads from disk, without Qt: the entries of the record
// and snapshot folders in the order the file system gives them, the rule for
// which files count as movies, and where a movie's thumbnail goes.

#include <cstdint>
#include <string>
#include <vector>

namespace velorin::ui::library {

struct ListedEntry {
    std::string folder;  // the folder as the setting names it
    std::string path;    // folder + "/" + name
};

// The entries of `folder`: every file, sub-folder and hidden file except
// ".DS_Store", the hidden files of movies not yet named (HiddenFile) and,
// when `folder` is the record folder, its "thumbnail" folder. A folder that
// cannot be read gives nothing.
std::vector<ListedEntry> listFolder(const std::string& folder, const std::string& recordDir);

// Whether two folder texts name one folder (the same file, or the same path
// once written plainly).
bool sameFolder(const std::string& a, const std::string& b);

// Only the exact extensions "mp4" and "mov" are movies.
bool isMoviePath(const std::string& path);

// The folder of movie thumbnails: recordDir + "/thumbnail".
std::string thumbnailFolder(const std::string& recordDir);
// recordDir + "/thumbnail/" + the file name without its extension + ".png".
std::string thumbnailPath(const std::string& moviePath, const std::string& recordDir);

// Whether `path` exists and was last written no earlier than `than` was.
bool isAtLeastAsNew(const std::string& path, const std::string& than);

struct Attributes {
    std::uint64_t size = 0;
    double createTime = 0;  // seconds since 1970
};
// The size and creation time of the entry (following a symbolic link); the
// creation time is the file's birth time where the file system keeps one,
// else its last change of contents. False when the entry cannot be read.
bool readAttributes(const std::string& path, Attributes& attributes);

}  // namespace velorin::ui::library
