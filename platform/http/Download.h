// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Downloading one resource into a file, with progress and cancel.
//
// The body goes to a temporary file beside the target, which is renamed over
// the target only when the whole transfer succeeded: a failed, cancelled or
// overlong transfer leaves whatever was at the target before, and a reader
// never sees a half-written file. Missing folders of the target are made.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velorin::http {

struct DownloadRequest {
    std::string url;  // http or https
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds connectTimeout{10000};
    // The transfer fails when no byte arrives for this long (large files may
    // take any time as long as they keep moving).
    std::chrono::seconds stallTimeout{30};
    std::uint64_t maxBytes = std::uint64_t{4} << 30;
    std::string caFile;  // as Request::caFile
    // Asked once the transfer is complete, before the file is put in place,
    // with the answer's status and the fetched bytes' file (still under its
    // temporary name): empty keeps the file; any other text is the failure,
    // and nothing replaces the target. None keeps every answer.
    std::function<std::string(long status, const std::string& fetched)> accept;
};

struct DownloadProgress {
    std::int64_t completed = 0;  // bytes written so far
    std::int64_t total = -1;     // the announced size, -1 when the server gave none
};

struct DownloadResult {
    bool ok = false;     // the transfer completed and the file is in place
    long status = 0;     // HTTP status of the answer (any status is downloaded)
    std::string error;   // why it failed, when !ok
    std::int64_t bytes = 0;
};

using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

// Fetches the request's address into `path` on the calling thread. `progress`
// (optional) is called on this thread each time more bytes have arrived;
// setting `*cancel` (optional) ends the transfer soon after, as a failure
// with the error "cancelled".
DownloadResult download(const DownloadRequest& request, const std::string& path,
                        const DownloadProgressHandler& progress = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace velorin::http
