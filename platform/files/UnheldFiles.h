// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files that a writer locks (flock) while it writes them: one of them that
// nobody holds is what a writer that died, or whose removal failed, left.

#include <functional>
#include <string>

namespace velorin::files {

// Calls `leftover` with the path of each regular file in `folder` whose name
// `matches` and that nobody holds locked, while this holds its lock (so no
// writer takes it meanwhile). A folder that cannot be read has none.
void forEachUnheldFile(const std::string& folder, const std::function<bool(const std::string& name)>& matches,
                       const std::function<void(const std::string& path)>& leftover);

}  // namespace velorin::files
