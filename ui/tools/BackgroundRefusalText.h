// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the person reads when a file chosen as a background, or as the
// brand's logo, is refused: for a background the file's name and, in one
// sentence, why; the reason alone for a logo, which the brand panel says in
// its own words.
#include <QString>

#include <string>

#include "home/BackgroundFileCheck.h"

namespace velorin::ui {

QString backgroundRefusalText(const std::string& path, const BackgroundRefusal& refusal);
QString logoRefusalReason(const BackgroundRefusal& refusal);

}  // namespace velorin::ui
