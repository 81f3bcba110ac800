// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's folders under the user's Library folder (the XDG data
// folder) and Documents folder, each made on demand, and small file helpers.
// Paths are plain text without a trailing slash; nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorin::AppFolders {

enum class UserFolder { library, documents };

// Root of the tree: Library (or Documents) + "/Velorin"; made when missing.
std::string base(UserFolder which);
// Root + suffix (beginning with "/"); made when missing.
std::string folder(UserFolder which, const std::string& suffix);
// documentsFolder() + suffix; made when missing.
std::string documentsSubfolder(const std::string& suffix);

std::string backgroundFolder();  // Library/Velorin/Background
std::string thumbnailFolder();   // Library/Velorin/Background/Thumbnail
std::string configFolder();      // Library/Velorin/Config
std::string assetsFolder();      // Library/Velorin/VelorinAssests
std::string documentsFolder();   // Documents/Velorin/Documents
std::string picturesFolder();    // Documents/Velorin/Documents/Pictures
std::string videosFolder();      // Documents/Velorin/Documents/Videos
// The settings database: configFolder() + "/ConfigData.sqlite3" (the folder is made).
std::string settingsDatabase();

// Makes the folder with its missing parents; errors are ignored.
void makeFolder(const std::string& path);
// Removes the file or folder (recursively) when it exists; errors are ignored.
void removeIfExists(const std::optional<std::string>& path);
// Removes `path` only when it is a regular file or a symbolic link (the link
// itself, never its target) lying directly in one of `folders`, compared
// canonically. A folder, any other kind of file, or a path elsewhere is left
// alone with a log line; nothing is removed recursively. For paths that come
// from lists and settings files, which may name anything. True when a file
// was removed.
bool removeFileIn(const std::optional<std::string>& path, const std::vector<std::string>& folders);
// Copies source over target. The old target stays until the copy is complete
// (temporary file in the target's folder, then rename); source and target
// naming the same file answers true and leaves it alone. On failure prints
// "Cannot copy item at <source> to <target>: <reason>" and answers false.
bool copyReplacing(const std::string& source, const std::string& target);
bool isDirectory(const std::string& path);
// Shows a folder in the file manager, or a file selected in its folder;
// whether a program showed it (nothing: false). Waits for the programs it
// runs: not on the GUI thread.
bool revealInFinder(const std::optional<std::string>& path);
// Display text of a size: one unit chosen by the size (see the .cpp).
std::string byteCountText(std::int64_t size);

}  // namespace velorin::AppFolders
