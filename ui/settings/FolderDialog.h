// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder chooser of the settings window: a modal file dialog for one
// folder (no files), accept button "Open", links resolved. The path of the
// chosen folder, or nothing when the user cancelled.

#include <QWidget>

#include <optional>
#include <string>

namespace velorin::ui {

std::optional<std::string> chooseFolderWithDialog(QWidget* parent);

}  // namespace velorin::ui
