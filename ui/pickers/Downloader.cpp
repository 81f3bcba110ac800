// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/Downloader.h"

#include <cstdio>
#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/http/Download.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

namespace fs = std::filesystem;

// Fetches an address into a hidden neighbour of the target path and moves it into place once the
// transfer, the status and the optional verify check have passed. The transfer and the checks run
// on the global queue, while progress and completion are handed to the main queue. Each step holds
// the downloader by shared pointer, so it outlives its caller's interest until completion is told.
std::string partPath(const std::string& path) {
    const fs::path target(path);
    return (target.parent_path() / ("." + target.filename().string() + ".part")).string();
}

}  // namespace

// Rounds down, so 100 means complete: 199 of 200 bytes gives 99. An unknown total gives 0.
int Downloader::percent(const Progress& progress) {
    if (progress.total <= 0 || progress.completed <= 0) return 0;
    if (progress.completed >= progress.total) return 100;
    return static_cast<int>(progress.completed * 100 / progress.total);
}

void Downloader::download(const std::string& url, const std::string& path) {
    // The downloader must already be owned by a shared_ptr, or this throws.
    auto self = shared_from_this();
    dispatch::Queue::global()->async([self, url, path]() mutable {
        http::DownloadRequest request;
        request.url = url;
        request.maxBytes = self->maxBytes;
        request.stallTimeout = self->stallTimeout;
        const std::string part = partPath(path);
        int reported = -1;
        bool reportedUnknown = false;
        const auto result = http::download(request, part, [&](const http::DownloadProgress& p) {
            const Progress progress{p.completed, p.total};
            const int whole = percent(progress);
            // One report per whole percent, and a single one while the total is unknown. As
            // reported starts at -1, 0 percent is told too.
            if (progress.total <= 0 ? reportedUnknown : whole == reported) return;
            reported = whole;
            reportedUnknown = progress.total <= 0;
            dispatch::Queue::main()->async([self, progress] {
                if (self->progressEvent) self->progressEvent(progress);
            });
        });

        std::string failure;
        // The order matters: verify sees only a part file that came with a 2xx status.
        if (!result.ok) failure = result.error;
        else if (result.status < 200 || result.status > 299) failure = "the answer's status is " + std::to_string(result.status);
        else if (self->verify && !self->verify(part)) failure = "the answer is not what was asked for";
        std::error_code ec;
        if (failure.empty()) {
            fs::rename(part, path, ec);
            if (ec) failure = "cannot move the file into place: " + ec.message();
        }
        if (!failure.empty()) {
            // Reached after a failed move as well. The part may not exist, so the error code is
            // not looked at.
            fs::remove(part, ec);
            log::info("Download failed (" + failure + "); nothing is kept");
        }
        const bool failed = !failure.empty();
        // The last hold on the downloader (and the handlers' captures) ends on the main queue.
        dispatch::Queue::main()->async([self = std::move(self), failed, path] {
            if (self->completeEvent) self->completeEvent(failed, path);
        });
    });
}

}  // namespace velorin::ui
