// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/Curl.h"

#include <mutex>

namespace velorin::http::detail {

// Prepares libcurl handles for a transfer: a handle is made, given the shared options by
// configure() and its fields by setHeaders(). libcurl keeps only pointers to the error buffer and
// the field list, so the caller must hold both until the transfer is over. The global set-up runs
// under call_once, as threads may ask for their first handle at the same time.
CurlHandle makeHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init(), curl_easy_cleanup);
}

bool allowedUrl(const std::string& url, bool httpsOnly) {
    return (!httpsOnly && url.rfind("http://", 0) == 0) || url.rfind("https://", 0) == 0;
}

void configure(CURL* h, const std::string& url, bool followRedirects, std::chrono::milliseconds connectTimeout,
               const std::string& caFile, char* errorText, bool httpsOnly) {
    const char* protocols = httpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
}

bool setHeaders(CURL* h, const std::vector<std::pair<std::string, std::string>>& fields, HeaderList& list) {
    HeaderList built(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : fields) {
        // A colon would move the split: name "A:B" with value "c" would go out as field A with
        // value "B: c".
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return false;
        }
        curl_slist* grown = curl_slist_append(built.get(), (name + ": " + value).c_str());
        if (!grown) return false;
        // Appending to a list that has entries returns the same head, so ownership is let go
        // first; reset() alone would free the list it was just given.
        built.release();
        built.reset(grown);
    }
    if (built) curl_easy_setopt(h, CURLOPT_HTTPHEADER, built.get());
    list = std::move(built);
    return true;
}

std::string failureText(CURLcode rc, const char* errorText) {
    return errorText && *errorText ? std::string(errorText) : std::string(curl_easy_strerror(rc));
}

}  // namespace velorin::http::detail
