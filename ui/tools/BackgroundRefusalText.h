// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the person reads when a file chosen as a background is refused: the
// file's name and, in one sentence, why.
#include <QString>

#include <string>

#include "home/BackgroundFileCheck.h"

namespace velorin::ui {

QString backgroundRefusalText(const std::string& path, const BackgroundRefusal& refusal);

}  // namespace velorin::ui
