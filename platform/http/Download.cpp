// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/Download.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files/AtomicFile.h"
#include "platform/http/Curl.h"

namespace velorin::http {
namespace {

namespace fs = std::filesystem;

// Streams a response body into the temporary file of an AtomicFile while libcurl runs on the
// calling thread. writeFile() appends and counts the bytes, onProgress() reports them and watches
// for cancel; both work on the one Transfer that lives on download()'s stack. writeFile() can only
// tell libcurl to stop, so it leaves the reason in a flag that download() turns into the error.
// Each return before commit() succeeds lets the AtomicFile remove what was fetched.
struct Transfer {
    int fd = -1;
    std::uint64_t limit = 0;
    std::int64_t written = 0;
    std::int64_t reported = -1;
    bool overflow = false;
    bool writeFailed = false;
    const DownloadProgressHandler* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

size_t writeFile(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Tested before writing, so a chunk that would pass the limit is dropped whole: with a limit
    // of 100 and 90 written, 10 more bytes fit, while 20 end the transfer. Returning 0 for a chunk
    // that holds bytes is what makes libcurl stop.
    if (static_cast<std::uint64_t>(t->written) + n > t->limit) {
        t->overflow = true;
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(t->fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            t->writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->written += static_cast<std::int64_t>(n);
    return n;
}

int onProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    // The flag carries no other data with it, so relaxed order is enough. A result other than 0
    // makes libcurl end with CURLE_ABORTED_BY_CALLBACK.
    if (t->cancel && t->cancel->load(std::memory_order_relaxed)) return 1;
    // libcurl also calls this when nothing new has arrived; `reported` holds the last count passed
    // on, so the handler hears of each count once.
    if (t->progress && *t->progress && t->written > 0 && t->written != t->reported) {
        t->reported = t->written;
        (*t->progress)(DownloadProgress{t->written, total > 0 ? static_cast<std::int64_t>(total) : -1});
    }
    return 0;
}

}  // namespace

DownloadResult download(const DownloadRequest& request, const std::string& path,
                        const DownloadProgressHandler& progress, const std::atomic<bool>* cancel) {
    DownloadResult result;
    if (!detail::allowedUrl(request.url)) {
        result.error = "only http and https addresses are allowed";
        return result;
    }
    const fs::path target(path);
    if (path.empty() || !target.has_filename()) {
        result.error = "no target file";
        return result;
    }
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Must come before the AtomicFile, which does not make the folder itself.
    fs::create_directories(folder, ec);
    if (ec) {
        result.error = "cannot make the folder " + folder.string() + ": " + ec.message();
        return result;
    }
    files::AtomicFile file(path);
    if (!file.isOpen()) {
        result.error = "cannot write into " + folder.string() + ": " + file.error();
        return result;
    }

    detail::CurlHandle curl = detail::makeHandle();
    if (!curl) {
        result.error = "cannot create a request";
        return result;
    }
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer{file.fd(), request.maxBytes, 0, -1, false, false, &progress, cancel};
    detail::configure(h, request.url, true, request.connectTimeout, request.caFile, errorText);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // Less than 1 byte a second over the stall time counts as stalled, so a slow transfer that
    // keeps moving goes on.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallTimeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default in libcurl; without this, onProgress() would not run and
    // `cancel` would have no effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // curl_off_t is signed, so a larger limit cannot be passed on. This option lets libcurl refuse
    // early by the announced size; writeFile() counts the real bytes in either case.
    if (request.maxBytes <= static_cast<std::uint64_t>(INT64_MAX)) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    }

    detail::HeaderList headers(nullptr, curl_slist_free_all);
    if (!detail::setHeaders(h, request.headers, headers)) {
        result.error = "bad header";
        return result;
    }
    const CURLcode rc = curl_easy_perform(h);

    if (rc != CURLE_OK) {
        // A stop by writeFile() reaches us as libcurl's general write error, so the flags are
        // asked before its own text is used.
        if (rc == CURLE_ABORTED_BY_CALLBACK) result.error = "cancelled";
        else if (transfer.overflow || rc == CURLE_FILESIZE_EXCEEDED) result.error = "download too large";
        else if (transfer.writeFailed) result.error = "cannot write the file";
        else result.error = detail::failureText(rc, errorText);
        return result;
    }
    // An answer such as 404 also gets here, since a finished transfer counts as CURLE_OK whatever
    // its status; only `accept` can turn it down.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (request.accept) {
        result.error = request.accept(result.status, file.temporaryPath());
        if (!result.error.empty()) return result;
    }
    if (!file.commit(0644)) {
        result.error = file.error();
        return result;
    }
    result.ok = true;
    result.bytes = transfer.written;
    return result;
}

}  // namespace velorin::http
