// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user folder that holds the camera sockets: $XDG_RUNTIME_DIR/velorin,
// else /tmp/velorin-<uid>. Made with mode 0700; a folder that is a symlink,
// not a directory, or owned by someone else is refused.

#include <optional>
#include <string>

namespace velorin::cmio {

// The folder's path, created when missing; nothing (with a log line) when it
// cannot be made safe.
std::optional<std::string> runtimeDirectory();

}  // namespace velorin::cmio
