// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/PhotoSearchRequest.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <chrono>

#include "platform/bundle/UserDefaults.h"
#include "platform/http/PercentEncoding.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Turns the photo service's settings and a search into an HTTP request, or into nothing when the
// settings do not allow one. photoServiceFromDefaults() reads the settings, photoServiceFault()
// checks the key and then the address, and photoSearchRequest() builds the request only after that
// check reports none. Loopback hosts matter because they are the sole exception to the https rule.
bool loopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Only a literal IP address parses here; no name is looked up, so any host name but
    // "localhost" gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Keys the service issues are letters, digits, "_" and "-"; anything else
// (a line break above all) never goes into a header.
bool plainKey(const std::string& key) {
    return !key.empty() && key.size() <= 256 && std::all_of(key.begin(), key.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

PhotoService photoServiceFromDefaults() {
    auto& defaults = bundle::UserDefaults::standard();
    PhotoService service;
    // An empty stored address counts as unset and leaves the default in place.
    if (auto url = defaults.stringForKey(kPhotoServiceURLKey); url && !url->empty()) service.url = *url;
    service.accessKey = defaults.stringForKey(kPhotoServiceAccessKeyKey).value_or("");
    return service;
}

bool keyMaySendTo(const std::string& text) {
    // Strict mode makes malformed text invalid, where the tolerant default would try to repair it.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // The path is appended to this address later: after a base ending in "?a=1", "/search/photos"
    // would become part of the query instead of the path.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // QUrl gives the scheme in lower case, so "HTTPS" matches as well.
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && loopbackHost(url.host());
}

// The text "office background" and page 2 give "query=office%20background&page=2&per_page=30".
std::string photoSearchQuery(const std::string& searchKey, int page) {
    return "query=" + http::percentEncode(searchKey) + "&page=" + std::to_string(page) +
           "&per_page=" + std::to_string(kPhotosPerPage);
}

// The first fault found is the one reported: with no key and a refused address the result is
// noKey.
PhotoServiceFault photoServiceFault(const PhotoService& service) {
    if (service.accessKey.empty()) return PhotoServiceFault::noKey;
    if (!plainKey(service.accessKey)) return PhotoServiceFault::keyNotPlain;
    if (!keyMaySendTo(service.url)) return PhotoServiceFault::addressRefused;
    return PhotoServiceFault::none;
}

std::optional<http::Request> photoSearchRequest(const PhotoService& service, const std::string& searchKey,
                                                int page) {
    switch (photoServiceFault(service)) {
    case PhotoServiceFault::none:
        break;
    case PhotoServiceFault::noKey:
        log::info("Online photos: no access key is set (user default PhotoServiceAccessKey); nothing is searched");
        return std::nullopt;
    case PhotoServiceFault::keyNotPlain:
        log::info("Online photos: the access key holds characters other than letters, digits, '_' and '-'; "
                  "nothing is searched");
        return std::nullopt;
    case PhotoServiceFault::addressRefused:
        // User info is itself a ground for refusal, so it is removed here to keep a password out
        // of the log.
        log::info("Online photos: the key goes only to an https service (or http on this machine), not " +
                  QUrl(QString::fromStdString(service.url)).toDisplayString(QUrl::RemoveUserInfo).toStdString());
        return std::nullopt;
    }
    // Parsed as strictly as in keyMaySendTo(), so the address used is the one that was checked.
    const QUrl url(QString::fromStdString(service.url), QUrl::StrictMode);
    // Trailing slashes are cut off below, so a base path "/v1/" leads to "/v1/search/photos" and
    // not "/v1//search/photos".
    std::string base = url.toString(QUrl::FullyEncoded).toStdString();
    while (!base.empty() && base.back() == '/') base.pop_back();
    http::Request request;
    request.method = "GET";
    request.url = base + "/search/photos?" + photoSearchQuery(searchKey, page);
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"Authorization", "Client-ID " + service.accessKey}};
    request.timeout = std::chrono::seconds(60);
    request.maxResponseBytes = kMaxPhotoSearchAnswerBytes;
    // The address has passed keyMaySendTo(), so anything but https is http to a loopback host.
    const bool https = url.scheme() == QLatin1String("https");
    request.httpsOnly = https;
    // A plain-http service on this machine is not followed anywhere else.
    request.followRedirects = https;
    return request;
}

}  // namespace velorin::ui
