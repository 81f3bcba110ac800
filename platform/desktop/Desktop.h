// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop: open a web address in the browser, show a file or a folder in
// the file manager. The file manager is asked over D-Bus
// (org.freedesktop.FileManager1 through gdbus); when that fails, xdg-open
// opens the folder. Programs always get an argument vector.
//
// Each call waits for the programs it runs (up to a few seconds): call the
// ...Async forms from the GUI thread. An opener still running after
// kOpenerPatience has started the program that shows the address (xdg-open
// without a desktop runs the browser itself) and counts as having opened it;
// it is left to run and reaped when it ends.

#include <chrono>
#include <functional>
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

inline constexpr std::chrono::milliseconds kOpenerPatience{5000};

// What an asynchronous call tells, on the main queue: whether the desktop
// took the address or file (false: no program could open it, or it was refused).
using Done = std::function<void(bool opened)>;

// openUrl and revealFile on the global queue; `done`, when given, runs on the
// main queue with their answer.
void openUrlAsync(const std::string& url, Done done);
void revealFileAsync(const std::string& path, Done done);

// "file://" + the absolute path, every byte outside [A-Za-z0-9-._~/] percent-encoded.
std::string fileUri(const std::string& path);

}  // namespace velorin::desktop
