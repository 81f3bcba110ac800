// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/ImportTarget.h"

#include <algorithm>
#include <filesystem>

#include "core/GenerateUUID.h"

namespace velorin {

// Builds the path for an imported file's copy: importTarget joins the folder, a new UUID and what
// keptExtension lets through.
std::string keptExtension(const std::string& source) {
    std::string extension = std::filesystem::path(source).extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    // "a.tar.gz" keeps "gz"; "a.c++" and "a" keep nothing.
    const bool plain = !extension.empty() && extension.size() <= 8 &&
                       std::all_of(extension.begin(), extension.end(), [](unsigned char c) {
                           // Spelled-out ranges admit ASCII only, whatever the locale.
                           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                       });
    return plain ? extension : std::string();
}

std::string importTarget(const std::string& folder, const std::string& source) {
    return folder + "/" + GenerateUUID::generateUUID() + "." + keptExtension(source);
}

}  // namespace velorin
