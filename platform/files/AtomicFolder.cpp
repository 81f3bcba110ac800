// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/AtomicFolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velorin::files {

namespace fs = std::filesystem;

// The temporary folder's name is the whole state: while temporary_ is set there is a folder to
// fill, commit or remove, and each way out of commit() leaves it empty.
AtomicFolder::AtomicFolder(std::string path) : path_(std::move(path)) {
    const fs::path target(path_);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data())) temporary_ = pattern;
    else error_ = std::string("cannot create a folder beside it: ") + std::strerror(errno);
}

AtomicFolder::~AtomicFolder() { discard(); }

bool AtomicFolder::commit() {
    if (temporary_.empty()) return false;
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_.clear();
        return true;
    }
    // Only an existing target leads to the exchange; another error of the first rename ends here.
    // The message below thus words the errno of whichever call came last, read before discard()
    // can change it.
    if (errno != EEXIST ||
        ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) != 0) {
        error_ = "cannot put " + path_ + " in place: " + std::strerror(errno);
        discard();
        return false;
    }
    // The old folder now stands under the temporary name.
    discard();
    return true;
}

void AtomicFolder::discard() {
    if (temporary_.empty()) return;
    // The error_code form keeps a failed removal from throwing, since the destructor comes through
    // here too.
    std::error_code ec;
    fs::remove_all(temporary_, ec);
    temporary_.clear();
}

}  // namespace velorin::files
