// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fetches one file from a web address (http or https) into a path on disk,
// reporting progress and completion to two handlers on the main queue.
//
// - The transfer runs on the global queue. The body lands in a hidden file
//   beside the target (".<name>.part") and is moved to the target only when
//   the answer had a 2xx status, stayed within `maxBytes` and passed
//   `verify` (run on the transfer's thread, when set); otherwise nothing is
//   left at the target and the hidden file is removed.
// - progressEvent: at most once per whole percent of a known size (with no
//   size known, once when the first bytes arrive, total -1).
// - completeEvent: once per download, (true, target) when it failed,
//   (false, target) when the file is in place. The failure is logged.
// - The transfer holds the downloader until it has ended, so the creator may
//   drop it at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velorin::ui {

class Downloader : public std::enable_shared_from_this<Downloader> {
public:
    struct Progress {
        std::int64_t completed = 0;  // bytes so far
        std::int64_t total = -1;     // the announced size, -1 when none was given
    };

    static std::shared_ptr<Downloader> create() { return std::shared_ptr<Downloader>(new Downloader); }

    std::function<void(const Progress&)> progressEvent;
    std::function<void(bool failed, const std::string& path)> completeEvent;
    // Checks the complete body (the hidden file's path) before it is moved into place.
    std::function<bool(const std::string& file)> verify;
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    std::chrono::seconds stallTimeout{30};

    // Starts a transfer of `url` into `path` and returns at once.
    void download(const std::string& url, const std::string& path);

    // Whole percent of a progress report; 0 while no size is known, at most 100.
    static int percent(const Progress& progress);

private:
    Downloader() = default;
};

}  // namespace velorin::ui
