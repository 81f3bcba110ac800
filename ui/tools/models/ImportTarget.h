// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an imported file's copy goes: `folder` + "/" + a new UUID + "." + the
// source's extension. The extension is kept (case and all) only when it is 1
// to 8 letters or digits; any other extension, or none, leaves the name
// ending in the dot, so no text of the chosen file's name reaches the path
// beyond those characters.
#include <string>

namespace velorin {

// The source's extension as kept in the copy's name ("" when refused).
std::string keptExtension(const std::string& source);
std::string importTarget(const std::string& folder, const std::string& source);

}  // namespace velorin
