// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the small text files of /sys, /proc and /etc.

#include <string>

namespace velorin::sysinfo::detail {

// The first line of the file without surrounding white space; empty when
// the file cannot be read.
std::string firstLine(const std::string& path);

}  // namespace velorin::sysinfo::detail
