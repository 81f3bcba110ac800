// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/models/UpdateRequest.h"

#include <QUrl>

#include <chrono>

#include "platform/bundle/UserDefaults.h"
#include "platform/log/Log.h"

namespace velorin::ui {

// Decides whether the configured base address can be asked and builds the GET request from it.
// Both overloads without arguments read the user defaults and hand over to the ones that take
// them, an unset default counting as empty text. The request builder runs the same fault check
// first, so a request exists only for a base without a fault.
UpdateServiceFault updateServiceFault(const std::string& base) {
    if (base.empty()) return UpdateServiceFault::notSet;
    const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return UpdateServiceFault::notHttps;
    return UpdateServiceFault::none;
}

std::optional<http::Request> latestReleaseRequest(const std::string& base, const std::string& trustFile) {
    const QUrl url(QString::fromStdString(base), QUrl::StrictMode);
    switch (updateServiceFault(base)) {
    case UpdateServiceFault::none:
        break;
    case UpdateServiceFault::notSet:
        log::info("Update check: no update service is set (user default UpdateServiceBase)");
        return std::nullopt;
    case UpdateServiceFault::notHttps:
        // User name and password are taken out of the address before it reaches the log.
        log::info("Update check: the update service must be an https address, not " +
                  url.toDisplayString(QUrl::RemoveUserInfo).toStdString());
        return std::nullopt;
    }
    // The path is joined on as plain text, so a trailing slash would be doubled: a base path of
    // /updates/ becomes /updates, then /updates/api/getlatest/v1?productId=1001. A query or
    // fragment in the base would swallow the added path, which is why the fault check refuses
    // them.
    std::string address = url.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString();
    http::Request request;
    request.method = "GET";
    request.url = address + kLatestReleasePath + kUpdateProductId;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.timeout = std::chrono::seconds(60);
    request.maxResponseBytes = kMaxUpdateAnswerBytes;
    request.httpsOnly = true;
    request.caFile = trustFile;
    return request;
}

std::optional<http::Request> latestReleaseRequest() {
    auto& defaults = bundle::UserDefaults::standard();
    return latestReleaseRequest(defaults.stringForKey(kUpdateServiceBaseKey).value_or(""),
                                defaults.stringForKey(kUpdateServiceTrustFileKey).value_or(""));
}

UpdateServiceFault updateServiceFault() {
    return updateServiceFault(bundle::UserDefaults::standard().stringForKey(kUpdateServiceBaseKey).value_or(""));
}

}  // namespace velorin::ui
