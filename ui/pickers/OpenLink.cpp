// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/OpenLink.h"

#include <QUrl>

#include "platform/log/Log.h"
#include "ui/base/Resources.h"
#include "ui/widgets/LinkNotice.h"

namespace velorin::ui {

// Hands a localized text to the browser only if it parses strictly as an http or https address
// with a host; otherwise it logs the key and returns false. The address goes out fully encoded.
bool openLocalizedUrl(std::string_view key, QWidget* from) {
    const QString text = Resources::text(key);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        log::info("Pickers: the text of " + std::string(key) + " is no web address; nothing opened");
        return false;
    }
    LinkNotice::openLink(from, url.toString(QUrl::FullyEncoded).toStdString());
    return true;
}

}  // namespace velorin::ui
