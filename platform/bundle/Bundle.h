// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application bundle: where the resources live, the localized strings,
// and the application's name and version.
//
// The resources folder is the first that exists of: $VELORIN_RESOURCES,
// <folder of the executable>/../share/velorin, and the build tree's resources.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::bundle {

// The resources folder, without a trailing slash (empty when none exists).
std::string resourcesFolder();

// Full path of the resource `name` + "." + `type` (type may be empty), or
// nothing when the file does not exist. `name` may hold sub-folders
// ("images/brand"); a name that climbs out of the folder ("..") is refused.
std::optional<std::string> pathForResource(std::string_view name, std::string_view type);

// Path of the image asset `name` (a plain name, no extension): the first of
// images/<name>.svg, .png, .jpg and .jpeg that exists, or nothing. The views'
// assets and the home controller's built-in backgrounds are found alike.
std::optional<std::string> imageAssetPath(std::string_view name);

// The text of `key` in strings/en.json; a missing key answers the key itself.
std::string localizedString(std::string_view key);

// The localized text of `key` with each "%@" replaced, in order, by the next
// argument ("%%" stands for "%"). The arguments are never read as a format;
// missing arguments leave the place empty.
std::string localizedFormat(std::string_view key, const std::vector<std::string>& arguments);

// The same replacement on a given format text.
std::string formatObjects(std::string_view format, const std::vector<std::string>& arguments);

// The application's name ("Velorin") and version ("0.1.0"), from the build.
std::string applicationName();
std::string applicationVersion();

// Forgets the loaded string table so the next lookup reads it again.
void reloadStrings();

}  // namespace velorin::bundle
