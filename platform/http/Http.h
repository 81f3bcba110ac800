// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small HTTP client on libcurl: http and https only (redirects included),
// TLS peer and host verification always on, a time-out on every request and
// a bound on the body it keeps.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace velorin::http {

struct Request {
    std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{10000};
    std::size_t maxResponseBytes = 16 << 20;
    bool followRedirects = true;
    // Only https, for the address and every redirect (an http address is
    // refused before anything is sent).
    bool httpsOnly = false;
    // A PEM file of the certificate authorities to trust in place of the
    // system's; empty for the system's.
    std::string caFile;
};

struct Response {
    bool ok = false;    // the exchange completed (any status code)
    long status = 0;    // HTTP status code
    std::string error;  // why it failed, when !ok
    std::string body;
    // The response's header fields in arrival order (of the last response
    // when redirects were followed), names as the server spelled them.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first field of that name (compared without regard to case), or empty.
    std::string header(const std::string& name) const;
};

// Sends the request and waits for the answer (blocking the calling thread).
Response perform(const Request& request);

}  // namespace velorin::http
