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
};

struct Response {
    bool ok = false;    // the exchange completed (any status code)
    long status = 0;    // HTTP status code
    std::string error;  // why it failed, when !ok
    std::string body;
};

// Sends the request and waits for the answer (blocking the calling thread).
Response perform(const Request& request);

}  // namespace velorin::http
