// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/Http.h"

#include <strings.h>

#include "platform/http/Curl.h"

namespace velorin::http {
namespace {

// Runs one blocking HTTP exchange on a libcurl handle made for that call. perform checks the URL,
// sets the options, method and headers, and only then starts the transfer. While it runs, libcurl
// passes body bytes to writeBody and header lines to readHeader, which fill the Response through
// the pointers given as WRITEDATA and HEADERDATA. The sink brings the size bound in and carries
// the overflow flag back, so that perform can name that cause.
struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Checked before the append, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, 2 more fit and 3 abort.
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // aborts the transfer
    }
    sink->body->append(data, n);
    return n;
}

// One header line; a status line starts the fields of a new response.
size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // Without this, the fields of a redirect would stay mixed with those of the response that
        // follows it.
        headers->clear();
        return n;
    }
    const auto colon = line.find(':');
    // The blank line that ends the headers has no colon. Skipped lines still return n, because any
    // other count makes libcurl fail the transfer. Fields after the first 200 are dropped.
    if (colon == std::string::npos || headers->size() >= 200) return n;
    auto value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    headers->emplace_back(line.substr(0, colon), std::move(value));
    return n;
}

}  // namespace

std::string Response::header(const std::string& name) const {
    for (const auto& [field, value] : headers) {
        if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

Response perform(const Request& request) {
    Response response;
    if (!detail::allowedUrl(request.url, request.httpsOnly)) {
        response.error = request.httpsOnly ? "only https addresses are allowed"
                                           : "only http and https addresses are allowed";
        return response;
    }
    detail::CurlHandle curl = detail::makeHandle();
    if (!curl) {
        response.error = "cannot create a request";
        return response;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    Sink sink{&response.body, request.maxResponseBytes};

    detail::configure(h, request.url, request.followRedirects, request.timeout, request.caFile, errorText,
                      request.httpsOnly);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

    if (request.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so request.body must stay unchanged until
        // the transfer ends. The explicit size lets a body with zero bytes in it go out whole.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "PUT" || request.method == "DELETE") {
        // This replaces only the method word. POSTFIELDS below makes the request carry a body, and
        // without it nothing is attached.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    } else {
        response.error = "unsupported method";
        return response;
    }

    // libcurl does not copy the list either, so it has to live past curl_easy_perform.
    detail::HeaderList headers(nullptr, curl_slist_free_all);
    if (!detail::setHeaders(h, request.headers, headers)) {
        response.error = "bad header";
        return response;
    }
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The flag is asked first, since libcurl itself reports an aborted callback only as a
        // write error.
        response.error = sink.overflow ? "response too large" : detail::failureText(rc, errorText);
        response.body.clear();
        response.headers.clear();
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.ok = true;
    return response;
}

}  // namespace velorin::http
