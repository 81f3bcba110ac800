// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file written so that a reader sees either the old file or the whole new
// one, never a part, also after a crash: the bytes go to a new temporary file
// beside the target (the same folder, so the rename stays on one file
// system); commit() gives it its mode, flushes it to the disk and renames it
// over the target. The temporary name is made by mkostemp, so no file or
// link planted there is opened; a link at the target is replaced, not
// followed. A file dropped uncommitted takes its temporary file with it and
// leaves the target as it was. The temporary file is locked (flock) while it
// is written: one that nobody holds is a leftover of a writer that died.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velorin::files {

class AtomicFile {
public:
    // Opens the temporary file; the target's folder must exist. See isOpen().
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the temporary file could not be made (see error()).
    bool isOpen() const { return fd_ >= 0; }
    // The open temporary file, for writers that stream into a descriptor;
    // -1 when not open or after commit().
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Where the bytes stand until commit(), for a reader that checks them
    // first; empty when not open.
    const std::string& temporaryPath() const { return temporary_; }

    // Appends all of `bytes`; false with error() on a failed write.
    bool write(std::span<const uint8_t> bytes);
    bool write(std::string_view text) {
        return write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // Puts the file in place with `mode`. False with error() when any step
    // fails; the temporary file is gone then and the target as it was. Once
    // only.
    bool commit(mode_t mode = 0644);

    // Why the last step failed, and of that only the system's own words
    // ("No space left on device"), for a person.
    const std::string& error() const { return error_; }
    const std::string& cause() const { return cause_; }

private:
    bool fail(const std::string& what, int code);
    void discard();

    std::string path_, temporary_, error_, cause_;
    int fd_ = -1;
};

}  // namespace velorin::files
