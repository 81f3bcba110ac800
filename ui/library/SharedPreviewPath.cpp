// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/SharedPreviewPath.h"

#include "home/Published.h"

namespace velorin::ui {

namespace {
// Keeps the path in a function-local static, built on first use, which the getter hands out by
// reference and the setter overwrites.
std::string& stored() {
    static std::string path = kNoPreviewPath;
    return path;
}
}  // namespace

const std::string& sharedPreviewPath() { return stored(); }

void setSharedPreviewPath(std::string path) {
    home::checkMainThread("sharedPreviewPath");
    stored() = std::move(path);
}

}  // namespace velorin::ui
