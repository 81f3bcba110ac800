// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens the web address that a localized string holds, in the browser, off
// the GUI thread (the opener is a child process). A text that forms no http
// or https address opens nothing. When no program opens it, a notice beside
// the link clicked says so (LinkNotice).

#include <string_view>

class QWidget;

namespace velorin::ui {

// Whether the key's text was an address that was handed to the browser.
bool openLocalizedUrl(std::string_view key, QWidget* from = nullptr);

}  // namespace velorin::ui
