// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop: open a web address in the browser, show a file or a folder in
// the file manager. The file manager is asked over D-Bus
// (org.freedesktop.FileManager1 through gdbus); when that fails, xdg-open
// opens the folder. Programs always get an argument vector.

#include <string>

namespace velorin::desktop {

struct Programs {
    std::string gdbus = "gdbus";
    std::string xdgOpen = "xdg-open";
};

// The programs used; tests point them at stand-ins.
void setPrograms(Programs programs);
Programs programs();

// Opens an http or https address; other schemes are refused (false).
bool openUrl(const std::string& url);

// Shows the folder in a file-manager window.
bool openFolder(const std::string& path);

// Shows the file's folder with the file selected.
bool revealFile(const std::string& path);

// "file://" + the absolute path, every byte outside [A-Za-z0-9-._~/] percent-encoded.
std::string fileUri(const std::string& path);

}  // namespace velorin::desktop
