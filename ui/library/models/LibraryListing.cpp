// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/models/LibraryListing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/StringCategory.h"
#include "home/SnapshotFileNames.h"
#include "platform/avfoundation/HiddenFile.h"

namespace velorin::ui::library {

namespace fs = std::filesystem;

namespace {

// Works on the text alone, without touching the disk: "/rec//a/../" normalises to "/rec/" and ends
// as "/rec". The root "/" keeps its slash.
std::string plain(const std::string& path) {
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool sameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    // The text is compared first, so equal paths match even when the folder does not exist; only
    // then is the disk asked, which also finds links to one folder.
    if (plain(a) == plain(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::vector<ListedEntry> listFolder(const std::string& folder, const std::string& recordDir) {
    std::vector<ListedEntry> entries;
    if (folder.empty()) return entries;
    const bool isRecordFolder = sameFolder(folder, recordDir);
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // The error_code forms report failure without throwing. A folder that cannot be opened skips
    // the loop, and an error partway ends it with the entries found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == ".DS_Store" || (isRecordFolder && name == "thumbnail")) continue;
        // A movie or a snapshot still being written, or what one left: no
        // file of the library.
        if (avfoundation::HiddenFile::isHiddenName(name) || SnapshotFileNames::isUnfinished(name)) continue;
        // Built from the folder text as given, so the path starts with exactly the `folder` stored
        // beside it.
        entries.push_back({folder, folder + "/" + name});
    }
    return entries;
}

bool isMoviePath(const std::string& path) {
    const std::string extension = StringCategory::pathExtension(path);
    return extension == "mp4" || extension == "mov";
}

std::string thumbnailFolder(const std::string& recordDir) { return recordDir + "/thumbnail"; }

std::string thumbnailPath(const std::string& moviePath, const std::string& recordDir) {
    std::string name = moviePath.substr(moviePath.find_last_of('/') + 1);
    // Only the last extension goes: "a.b.mp4" gives "a.b.png". A dot in first place is kept as
    // part of the name. Movies that differ only in extension get the same path, which is why a
    // load groups them.
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return thumbnailFolder(recordDir) + "/" + name + ".png";
}

bool isAtLeastAsNew(const std::string& path, const std::string& than) {
    struct stat a {}, b {};
    // If either file cannot be read the answer is false.
    if (::stat(path.c_str(), &a) != 0 || ::stat(than.c_str(), &b) != 0) return false;
    // Seconds decide first and nanoseconds break a tie; identical times count as new enough.
    return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
           (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec);
}

bool readAttributes(const std::string& path, Attributes& attributes) {
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &st) != 0) return false;
    attributes.size = st.stx_size;
    // statx can succeed without a birth time, so the returned mask is checked before the field is
    // used.
    const statx_timestamp& created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    attributes.createTime = static_cast<double>(created.tv_sec) + created.tv_nsec / 1e9;
    return true;
}

}  // namespace velorin::ui::library
