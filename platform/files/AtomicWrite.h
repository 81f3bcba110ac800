// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a file of bytes at hand so that a reader sees either the old file
// or the whole new one, never a part, also after a crash: one AtomicFile
// (see there), written and committed.

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velorin::files {

// False when any step fails, with the reason in `error` and the system's own
// words of it in `cause` (when given); the temporary file is removed then and
// the target is left as it was. The target's folder must exist.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0644,
                         std::string* error = nullptr, std::string* cause = nullptr);

inline bool writeFileAtomically(const std::string& path, std::string_view text, mode_t mode = 0644,
                                std::string* error = nullptr) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode,
                               error);
}

}  // namespace velorin::files
