// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file the preview window shows: written by the library's "preview"
// entry just before it opens the preview route, read by each preview window
// as it is made. One text for the process, "default" until a file is chosen;
// main thread only.

#include <string>

namespace velorin::ui {

inline constexpr const char* kNoPreviewPath = "default";

const std::string& sharedPreviewPath();
void setSharedPreviewPath(std::string path);

}  // namespace velorin::ui
