// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The add step of the address dialogs: an address typed for an online video
// or a web page becomes a new background when it starts with "http".
//
//   1. A text starting with "www" (as typed, before trimming) gets "https://"
//      in front.
//   2. Spaces and tabs are trimmed from both ends (line breaks are kept).
//   3. Unless it now starts with "http", it is refused: false, nothing posted.
//   4. Otherwise a new BackgroundItem of `type`, `url` the address, `local`
//      false, is posted as the add-background notification; true.
//
// Each rewrite is stored through `store`, so the field shows the address as
// normalised also when it is refused. Both prefix tests are case-sensitive.
// The player and the web page source check the scheme of what they open.

#include <QString>

#include <functional>
#include <string>

#include "home/BackgroundType.h"

namespace velorin::ui {

// `text` without the Unicode space separators and tabs at either end.
QString trimmedOfSpaces(const QString& text);

bool addAddressBackground(const QString& typed, const std::function<void(const QString&)>& store, BackgroundType type);

// Posts a new online BackgroundItem of `type` at `url` as the add-background
// notification (step 4 alone). On the main thread: the item is its QObject.
void postAddressBackground(const std::string& url, BackgroundType type);

}  // namespace velorin::ui
