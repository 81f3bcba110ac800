// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder chooser of the settings window: a modal file dialog for one
// folder (no files), accept button "Open", links resolved, opening at the
// folder `shown` (the one the row shows now; see dialogStartFolder). The path
// of the chosen folder, or nothing when the user cancelled.

#include <QWidget>

#include <optional>
#include <string>

namespace velorin::ui {

std::optional<std::string> chooseFolderWithDialog(QWidget* parent, const std::string& shown = {});

}  // namespace velorin::ui
