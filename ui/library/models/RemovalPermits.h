// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which paths the library may delete, and the deleting itself.
//
// The library deletes only what it listed itself straight inside the record
// or snapshot folder, and the movie thumbnails it made in the record folder's
// "thumbnail" folder. Each such path is permitted with the folder it lies in;
// at removal the path must still be a direct child of that folder, and only
// files and symbolic links are removed (a link itself, never what it points
// to). Folders stay on disk, whatever they hold.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velorin::ui::library {

class RemovalPermits {
public:
    void permit(const std::string& path, const std::string& folder);
    void clear() { permits_.clear(); }

    // Removes each present path once, in order. A path without a permit, one
    // that is no longer a plain child of its folder, or a folder is left
    // alone with a log line; a path already gone is skipped.
    void remove(const std::vector<std::optional<std::string>>& paths) const;

private:
    std::unordered_map<std::string, std::string> permits_;  // path -> its folder
};

}  // namespace velorin::ui::library
