// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The libcurl set-up every transfer of this layer shares: http and https
// only (redirects included), TLS peer and host verification on, no signals,
// the caller's trust file when one is given.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velorin::http::detail {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new handle (empty when libcurl cannot make one); initialises libcurl once.
CurlHandle makeHandle();

// Whether the address names an http or https resource (https only when `httpsOnly`).
bool allowedUrl(const std::string& url, bool httpsOnly = false);

// Applies the shared options. `errorText` must hold CURL_ERROR_SIZE bytes and
// outlive the transfer. `httpsOnly` keeps the transfer and its redirects on https.
void configure(CURL* h, const std::string& url, bool followRedirects, std::chrono::milliseconds connectTimeout,
               const std::string& caFile, char* errorText, bool httpsOnly = false);

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Sets the request's header fields. False (and nothing set) when a name or
// value holds a line break, which would start a field of its own.
bool setHeaders(CURL* h, const std::vector<std::pair<std::string, std::string>>& fields, HeaderList& list);

// The text to report for a failed transfer.
std::string failureText(CURLcode rc, const char* errorText);

}  // namespace velorin::http::detail
