// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/bundle/Folders.h"
#include "platform/desktop/Desktop.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/AtomicFolder.h"
#include "platform/log/Log.h"

namespace velorin::AppFolders {
namespace fs = std::filesystem;
namespace {

// Builds the application's folder paths and does the file work around them. The folder functions
// build on one another down to base, and each passes its path through made, so asking for a path
// also tries to create it; the path comes back even if that failed. Copies are prepared in a
// temporary item and committed at the end. Filesystem calls take a std::error_code, so their
// failures become return values or are dropped instead of being thrown.
std::string made(std::string path) {
    makeFolder(path);
    return path;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // Device and inode together identify a file. stat follows links, so a symbolic or hard link to
    // the same file counts as the same.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool cannotCopy(const std::string& source, const std::string& target, const std::string& reason) {
    log::console("Cannot copy item at " + source + " to " + target + ": " + reason);
    return false;
}

}  // namespace

std::string base(UserFolder which) {
    std::string root = which == UserFolder::library ? bundle::libraryFolder() : bundle::documentsFolder();
    return made(root + "/Velorin");
}

std::string folder(UserFolder which, const std::string& suffix) { return made(base(which) + suffix); }

std::string documentsSubfolder(const std::string& suffix) { return made(documentsFolder() + suffix); }

std::string backgroundFolder() { return folder(UserFolder::library, "/Background"); }
std::string thumbnailFolder() { return made(backgroundFolder() + "/Thumbnail"); }
std::string configFolder() { return folder(UserFolder::library, "/Config"); }
std::string assetsFolder() { return folder(UserFolder::library, "/VelorinAssests"); }
std::string documentsFolder() { return folder(UserFolder::documents, "/Documents"); }
std::string picturesFolder() { return documentsSubfolder("/Pictures"); }
std::string videosFolder() { return documentsSubfolder("/Videos"); }
std::string settingsDatabase() { return configFolder() + "/ConfigData.sqlite3"; }

void makeFolder(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing and is left in
    // place.
    if (!fs::exists(fs::symlink_status(path, ec))) fs::create_directories(path, ec);
}

void removeIfExists(const std::optional<std::string>& path) {
    if (!path || path->empty()) return;
    std::error_code ec;
    // Seen without following links, so a dangling link is removed too; remove_all deletes a link
    // itself and not what it points to.
    if (fs::exists(fs::symlink_status(*path, ec))) fs::remove_all(*path, ec);
}

bool removeFileIn(const std::optional<std::string>& path, const std::vector<std::string>& folders) {
    if (!path || path->empty()) return false;
    const fs::path file(*path);
    const std::string name = file.filename().string();
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    // A file that is already gone answers false without a log line, unlike the refusals below.
    if (ec || !fs::exists(status)) return false;
    if (name.empty() || name == "." || name == ".." || !(fs::is_regular_file(status) || fs::is_symlink(status))) {
        log::error("not removing " + *path + ": no plain file");
        return false;
    }
    // Only the parent is resolved. Resolving the whole path would follow a link to its target and
    // compare the wrong folder. A bare file name counts as lying in the current folder.
    const fs::path parent = fs::canonical(file.has_parent_path() ? file.parent_path() : fs::path("."), ec);
    if (ec) return false;
    for (const auto& folder : folders) {
        std::error_code folderError;
        // An entry that cannot be resolved is skipped, so one missing folder does not end the
        // search. With /d/Pictures listed, the path /d/Pictures/../x.png has the parent /d and
        // does not match.
        if (folder.empty() || fs::canonical(folder, folderError) != parent || folderError) continue;
        if (fs::remove(file, ec)) return true;
        log::error("could not remove " + *path + ": " + ec.message());
        return false;
    }
    log::error("not removing " + *path + ": outside the application's folders");
    return false;
}

bool copyReplacing(const std::string& source, const std::string& target) {
    std::error_code ec;
    if (sameFile(source, target)) return true;
    if (!fs::exists(source, ec)) return cannotCopy(source, target, "No such file or directory");
    if (fs::is_directory(source, ec)) {
        // A folder is copied beside the target, then swapped in.
        files::AtomicFolder folder(target);
        if (!folder.isOpen()) return cannotCopy(source, target, folder.error());
        // Without a symlink option the copy follows links, so the new folder holds the contents
        // they point to.
        fs::copy(source, folder.temporaryPath(), fs::copy_options::recursive, ec);
        // Set after the contents, because a read-only mode would keep them from being copied in.
        if (!ec) fs::permissions(folder.temporaryPath(), fs::status(source, ec).permissions(), ec);
        if (ec) return cannotCopy(source, target, ec.message());
        if (!folder.commit()) return cannotCopy(source, target, folder.error());
        return true;
    }
    files::AtomicFile file(target);
    if (!file.isOpen()) return cannotCopy(source, target, file.error());
    // Without overwrite_existing the copy would fail if the temporary file is already there.
    fs::copy_file(source, file.temporaryPath(), fs::copy_options::overwrite_existing, ec);
    if (ec) return cannotCopy(source, target, ec.message());
    struct stat st {};
    // Keeps the source's permission, set-id and sticky bits, or uses 0644 if stat fails on it.
    const mode_t mode = ::stat(source.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
    if (!file.commit(mode)) return cannotCopy(source, target, file.error());
    return true;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool revealInFinder(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    // A path that does not exist is no directory, so it goes to revealFile.
    return isDirectory(*path) ? desktop::openFolder(*path) : desktop::revealFile(*path);
}

// Units are those of file sizes in the file manager: 1 KB = 1000 bytes, as
// the file-count style counts. The unit depends only on the size:
//   s <= 1024               "N bytes" ("1 byte" for one)
//   1025 ..= 1048576        "N KB"    (whole kilobytes, rounded)
//   1048577 ..= 1073741824  "N.N MB"  (one decimal)
//   above                   "N.NN GB" (two decimals)
std::string byteCountText(std::int64_t size) {
    // The limits are powers of 1024 but the divisors powers of 1000, so the text jumps at a limit:
    // 1024 gives "1024 bytes" and 1025 "1 KB"; 1048576 gives "1049 KB" and 1048577 "1.0 MB";
    // 1073741824 gives "1073.7 MB" and one byte more "1.07 GB".
    char text[64];
    if (size <= 1024) {
        std::snprintf(text, sizeof text, size == 1 ? "%lld byte" : "%lld bytes", static_cast<long long>(size));
    } else if (size <= 1048576) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1e3);
    } else if (size <= 1073741824) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(size) / 1e9);
    }
    return text;
}

}  // namespace velorin::AppFolders
