// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which names a folder's file system takes: vfat, exFAT and NTFS (and FUSE
// file systems over them) refuse some characters in a name, ':' among them,
// which other systems take.

#include <string>

namespace velorin::files {

// Whether a file named `name` can be made in `folder`: a hidden file holding
// the name (".NAME.XXXXXX", as a file written beside its target is named)
// is made there and removed again. Only a refusal of the name itself
// (EINVAL) says no; any other failure (no folder, no room, no right) says
// yes and leaves it to the write to tell what is wrong.
bool folderTakesName(const std::string& folder, const std::string& name);

}  // namespace velorin::files
