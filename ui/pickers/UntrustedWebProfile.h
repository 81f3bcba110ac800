// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one browser profile of web page backgrounds, which show pages from
// anywhere: off the record (no cookies, cache or history written under the
// user's folders), requests of other schemes than http, https, data and blob
// blocked, every download cancelled. Made on first use, on the GUI thread,
// and kept until the application ends.

#include <QWebEngineProfile>

namespace velorin::ui {

QWebEngineProfile* untrustedWebProfile();

}  // namespace velorin::ui
