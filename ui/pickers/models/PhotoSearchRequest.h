// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request of one online photo search:
//   GET <service>/search/photos?query=<text>&page=<n>&per_page=30
// with JSON content type and accept headers, "Authorization: Client-ID <key>",
// a 60 second time-out and a bound on the answer. The text is percent-encoded
// as a query value (all but A-Z a-z 0-9 - . _ ~), so "&", "=" and "+" stay
// part of it; the address goes to the HTTP client as built.
//
// The service and its key are user defaults: "PhotoServiceURL" (default
// "https://api.unsplash.com") and "PhotoServiceAccessKey" (no default: no
// key, no request). The key travels only over https (redirects too), or over
// plain http to this machine's loopback (the tests' services), never
// redirected; it is never written to a log.

#include <optional>
#include <string>

#include "platform/http/Http.h"

namespace velorin::ui {

inline constexpr const char* kPhotoServiceURLKey = "PhotoServiceURL";
inline constexpr const char* kPhotoServiceAccessKeyKey = "PhotoServiceAccessKey";
inline constexpr const char* kDefaultPhotoServiceURL = "https://api.unsplash.com";
inline constexpr int kPhotosPerPage = 30;
inline constexpr std::size_t kMaxPhotoSearchAnswerBytes = 4 << 20;

struct PhotoService {
    std::string url = kDefaultPhotoServiceURL;
    std::string accessKey;
};

// The service of the standard user defaults.
PhotoService photoServiceFromDefaults();

// Whether the key may be sent to `url`: an https address of a host, or an
// http address of a loopback host (127.0.0.0/8, ::1, "localhost").
bool keyMaySendTo(const std::string& url);

// The query string for `searchKey` and `page`.
std::string photoSearchQuery(const std::string& searchKey, int page);

// What keeps a service from being asked, if anything: no key, a key that is
// not one line of plain characters (letters, digits, '_', '-'; at most 256),
// or an address the key may not go to.
enum class PhotoServiceFault { none, noKey, keyNotPlain, addressRefused };
PhotoServiceFault photoServiceFault(const PhotoService& service);

// The request, or nothing (with one log line that names no key) when the
// service has a fault.
std::optional<http::Request> photoSearchRequest(const PhotoService& service, const std::string& searchKey, int page);

}  // namespace velorin::ui
