// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SchemeInterceptor.h"

#include "platform/log/Log.h"

namespace velorin::ui {

// Compares a scheme with four lower-case names, so the caller has to lower its case first, as
// interceptRequest() does: "HTTPS" passes there but not here. An allowed request is left
// untouched; another is logged by its scheme alone, without the address, and blocked.
bool SchemeInterceptor::allowedScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob");
}

void SchemeInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (allowedScheme(info.requestUrl().scheme().toLower())) return;
    log::info("Web page: a request of the scheme \"" + info.requestUrl().scheme().toStdString() + "\" blocked");
    info.block(true);
}

}  // namespace velorin::ui
