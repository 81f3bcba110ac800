// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a file can be loaded as a shared library by a program of this
// computer, as far as its ELF headers tell without loading it: a regular
// file, an ELF shared object of this process's word size, byte order and
// architecture, and long enough for every header and loaded segment it
// declares (a copy cut short ends before them). Reads the file's headers
// only; no state.

#include <optional>
#include <string>

namespace velorin {

class SharedLibraryFile {
public:
    // Nothing when the file at `path` passes, else why not, in a few words.
    static std::optional<std::string> fault(const std::string& path);
};

}  // namespace velorin
