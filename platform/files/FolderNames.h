// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which names a folder's file system takes: vfat, exFAT and NTFS (and FUSE
// file systems over them) refuse some characters in a name, ':' among them,
// which other systems take. Drivers differ in how they say it (the kernel's
// give EINVAL, a user-space FAT driver EPERM), so a refusal is known by a
// name without those characters being taken where the name is not.

#include <string>

namespace velorin::files {

// Whether a file named `name` can be made in `folder`, where `plainName` is
// the same name without the characters some disks refuse: a hidden file
// holding the name (".NAME.XXXXXX", as a file written beside its target is
// named) is made there and removed again. Only when that fails, whatever the
// error, and the same probe of `plainName` succeeds is the name refused; a
// folder where neither can be made (no folder, no room, no right) says yes
// and leaves it to the write to tell what is wrong.
bool folderTakesName(const std::string& folder, const std::string& name, const std::string& plainName);

}  // namespace velorin::files
