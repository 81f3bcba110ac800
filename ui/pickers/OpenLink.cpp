// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/OpenLink.h"

#include <QUrl>

#include "platform/desktop/Desktop.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/base/Resources.h"

namespace velorin::ui {

bool openLocalizedUrl(std::string_view key) {
    const QString text = Resources::text(key);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        log::info("Pickers: the text of " + std::string(key) + " is no web address; nothing opened");
        return false;
    }
    dispatch::Queue::global()->async([address = url.toString(QUrl::FullyEncoded).toStdString()] {
        desktop::openUrl(address);
    });
    return true;
}

}  // namespace velorin::ui
