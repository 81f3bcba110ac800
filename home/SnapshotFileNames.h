// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names of snapshot files: the local time "HH:mm:ss.SSS" (or with '-'
// where the disk takes no ':'), a point and the format. A snapshot is written
// beside its place under the hidden name ".NAME.XXXXXX", locked while it is
// written, and renamed into place whole; such a hidden file that nobody holds
// is what a snapshot that never ended left (the application was killed, the
// machine stopped). The media library lists none, and the application's start
// removes those of the snapshot folder.

#include <ctime>
#include <string>

namespace velorin {

class SnapshotFileNames {
public:
    // The local time `now` as "HH:mm:ss.SSS", with `separator` in place of ':'.
    static std::string timeText(const timespec& now, char separator = ':');
    // Whether `name` (a folder entry's name) is a snapshot's hidden name.
    static bool isUnfinished(const std::string& name);
    // Removes the hidden snapshot files in `folder` that nobody writes.
    static void removeLeftovers(const std::string& folder);
};

}  // namespace velorin
