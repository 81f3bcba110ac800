// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's folders, after the XDG base-directory and user-dirs rules. Each
// answer is an absolute path without a trailing slash; nothing is created
// except by runtimeFolder().

#include <string>

namespace velorin::bundle {

// $HOME, else the password database's home folder.
std::string homeFolder();
// $XDG_DATA_HOME, default ~/.local/share (takes the place of the Library folder).
std::string libraryFolder();
// $XDG_CACHE_HOME, default ~/.cache.
std::string cachesFolder();
// XDG_DOCUMENTS_DIR from user-dirs.dirs, default ~/Documents.
std::string documentsFolder();
// XDG_MUSIC_DIR, XDG_DESKTOP_DIR, XDG_VIDEOS_DIR and XDG_DOWNLOAD_DIR from
// user-dirs.dirs, defaults ~/Music, ~/Desktop, ~/Videos and ~/Downloads.
std::string musicFolder();
std::string desktopFolder();
std::string videosFolder();
std::string downloadsFolder();
// $XDG_CONFIG_HOME/Velorin, default ~/.config/Velorin: the user defaults live here.
std::string defaultsFolder();
// $XDG_RUNTIME_DIR/velorin, else /tmp/velorin-<uid>: made 0700 when missing,
// refused (empty answer) when it is a symlink, not a folder, or not ours.
std::string runtimeFolder();

}  // namespace velorin::bundle
