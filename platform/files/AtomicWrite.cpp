// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/AtomicWrite.h"

#include "platform/files/AtomicFile.h"

namespace velorin::files {

// Runs open, write and commit in order and stops at the first that fails; on success the strings
// behind `error` and `cause` are not touched.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode, std::string* error,
                         std::string* cause) {
    AtomicFile file(path);
    const bool ok = file.isOpen() && file.write(bytes) && file.commit(mode);
    if (!ok && error) *error = file.error();
    if (!ok && cause) *cause = file.cause();
    return ok;
}

}  // namespace velorin::files
