// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/WebBrowserBackgroundViewModel.h"

#include "ui/pickers/models/BackgroundAddress.h"

namespace velorin::ui {

// Passes the address and a setter for the field to addAddressBackground, whose result tells
// whether it was posted.
bool WebBrowserBackgroundViewModel::add() {
    return addAddressBackground(webUrl(), [this](const QString& text) { setWebUrl(text); }, BackgroundType::webbrowser);
}

}  // namespace velorin::ui
