// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a file dialog of the application opens: the folder it is asked to
// show when that exists, else the nearest folder above it that exists (the
// root aside), else the user's home folder. Never the working directory, which
// means nothing to a person.

#include <QString>

namespace velorin::ui {

QString dialogStartFolder(const QString& wanted = {});

}  // namespace velorin::ui
