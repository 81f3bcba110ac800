// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/Downloader.h"

#include "platform/dispatch/Queue.h"
#include "platform/http/Download.h"
#include "platform/log/Log.h"

namespace velorin::ui {

// Runs a blocking transfer on the global queue and passes its progress and outcome to the handlers
// on the main queue. This percentage decides which progress reports are worth posting. The
// downloader keeps itself alive through a shared pointer taken at the start, so it must already be
// owned by one.
int Downloader::percent(const Progress& progress) {
    if (progress.total <= 0 || progress.completed <= 0) return 0;
    if (progress.completed >= progress.total) return 100;
    // Rounds down: 999 of 1000 bytes gives 99, so 100 appears only once everything has arrived.
    return static_cast<int>(progress.completed * 100 / progress.total);
}

void Downloader::download(const std::string& url, const std::string& path) {
    auto self = shared_from_this();
    dispatch::Queue::global()->async([self, url, path]() mutable {
        http::DownloadRequest request;
        request.url = url;
        request.maxBytes = self->maxBytes;
        request.stallTimeout = self->stallTimeout;
        // The file takes the target's place only once the answer is checked.
        request.accept = [&self](long status, const std::string& fetched) -> std::string {
            if (status < 200 || status > 299) return "the answer's status is " + std::to_string(status);
            if (self->verify && !self->verify(fetched)) return "the answer is not what was asked for";
            return {};
        };
        // Starts at -1 so that a first report of 0 percent still differs and is posted.
        int reported = -1;
        bool reportedUnknown = false;
        const auto result = http::download(request, path, [&](const http::DownloadProgress& p) {
            const Progress progress{p.completed, p.total};
            const int whole = percent(progress);
            if (progress.total <= 0 ? reportedUnknown : whole == reported) return;
            reported = whole;
            reportedUnknown = progress.total <= 0;
            dispatch::Queue::main()->async([self, progress] {
                if (self->progressEvent) self->progressEvent(progress);
            });
        });

        const std::string failure = result.ok ? std::string() : result.error;
        if (!failure.empty()) log::info("Download failed (" + failure + "); nothing is kept");
        const bool failed = !failure.empty();
        // The last hold on the downloader (and the handlers' captures) ends on the main queue.
        dispatch::Queue::main()->async([self = std::move(self), failed, path] {
            if (self->completeEvent) self->completeEvent(failed, path);
        });
    });
}

}  // namespace velorin::ui
