// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder put in place whole: it is filled under a temporary name beside the
// target (made by mkdtemp, in the same folder), then commit() exchanges it
// with the target in one step (renameat2 with RENAME_EXCHANGE) and removes
// the old one, or renames it into place when there was none. A reader sees
// the old folder or the whole new one, never a mix, also after a crash (which
// may leave a temporary folder beside the target, never a half target). A
// folder dropped uncommitted takes its temporary folder with it.

#include <string>

namespace velorin::files {

class AtomicFolder {
public:
    // Makes the temporary folder; the target's folder must exist.
    explicit AtomicFolder(std::string path);
    ~AtomicFolder();
    AtomicFolder(const AtomicFolder&) = delete;
    AtomicFolder& operator=(const AtomicFolder&) = delete;

    // False when the temporary folder could not be made (see error()).
    bool isOpen() const { return !temporary_.empty(); }
    // Where to put the new folder's contents before commit().
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& path() const { return path_; }

    // Puts the folder in place. False with error() when that fails; the
    // temporary folder is gone then and the target as it was. Once only.
    bool commit();

    const std::string& error() const { return error_; }

private:
    void discard();

    std::string path_, temporary_, error_;
};

}  // namespace velorin::files
