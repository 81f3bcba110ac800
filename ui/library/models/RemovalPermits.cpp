// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/models/RemovalPermits.h"

#include <filesystem>
#include <unordered_set>

#include "platform/log/Log.h"

namespace velorin::ui::library {

namespace fs = std::filesystem;

namespace {

// Deletes files from disk, but only paths registered beforehand. permit() stores a path with its
// folder; remove() looks each requested path up by its exact string, checks again that it lies
// straight inside that folder, and looks at the entry's type before removing it. The path helpers
// compare text only and do not touch the disk.
fs::path plainPath(const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Whether `path` names an entry straight inside `folder`.
bool directChild(const std::string& path, const std::string& folder) {
    // Tested before normalising, which would hide it: "/rec/a/b/.." becomes "/rec/a" and would
    // pass as a child of "/rec".
    const fs::path raw(path);
    const std::string name = raw.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    return plainPath(path).parent_path() == plainPath(folder);
}

}  // namespace

void RemovalPermits::permit(const std::string& path, const std::string& folder) { permits_[path] = folder; }

void RemovalPermits::remove(const std::vector<std::optional<std::string>>& paths) const {
    std::unordered_set<std::string> done;
    for (const auto& path : paths) {
        if (!path || path->empty() || !done.insert(*path).second) continue;
        const auto permit = permits_.find(*path);
        if (permit == permits_.end() || !directChild(*path, permit->second)) {
            log::error("Library: refusing to delete " + *path + ": not listed by the library");
            continue;
        }
        std::error_code ec;
        // Does not follow links, so a link is judged as itself.
        const fs::file_status status = fs::symlink_status(*path, ec);
        if (ec || status.type() == fs::file_type::not_found) continue;  // already gone
        if (status.type() == fs::file_type::directory) {
            log::info("Library: a folder is not deleted: " + *path);
            continue;
        }
        if (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink) {
            log::info("Library: only files and links are deleted: " + *path);
            continue;
        }
        // A false result without an error means the file vanished since the check, which needs no
        // log line.
        if (!fs::remove(*path, ec) && ec) log::info("Library: cannot delete " + *path + ": " + ec.message());
    }
}

}  // namespace velorin::ui::library
