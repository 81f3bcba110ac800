// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/Download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "support/LoopbackHttpServer.h"

using namespace velorin;
namespace fs = std::filesystem;

namespace {

// Downloads from loopback servers into a fresh temporary folder and checks what http::download
// reports and what it leaves on disk. The first test takes a success and then a 404 through one
// target path, so the second answer has to replace the file of the first. The second test puts an
// old file in place, makes the transfer fail in several ways and expects that file unchanged. Both
// count the folder's entries afterwards, which is how a leftover partial file would show.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Counts the direct children of the folder without descending, so a target alone gives 1 and a
// stray file next to it gives 2.
std::size_t entries(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// The letters repeat every 23 bytes, a length that shares no factor with power-of-two block sizes,
// so a block dropped or written twice shifts the text. Byte 4096, for instance, is 'c' (4096 % 23
// = 2) and not 'a' again.
std::string pattern(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
    return body;
}
}  // namespace

TEST(Download, WritesIntoNewFoldersWithProgressAndReplacesAnOldFile) {
    test::TempFolder dir;
    const std::string body = pattern(3 << 20);
    test::LoopbackHttpServer server(200, body);
    const std::string target = dir.path + "/a/b/photo.jpg";

    std::vector<http::DownloadProgress> seen;
    http::DownloadRequest request;
    request.url = server.baseUrl() + "/photo?id=1";
    auto result = http::download(request, target, [&](const http::DownloadProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(test::readFile(target), body);
    ASSERT_FALSE(seen.empty());
    // Strictly greater: a repeated call with no new bytes would fail here. With a single report
    // the loop has nothing to compare.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].completed, seen[i - 1].completed);
    EXPECT_EQ(seen.back().completed, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(seen.back().total, static_cast<std::int64_t>(body.size()));

    // Any status is downloaded: an error page replaces the old file.
    test::LoopbackHttpServer missing(404, "not here");
    // Same target as before, so 8 bytes replace 3 MiB; the full comparison below would show any
    // tail of the old body.
    request.url = missing.baseUrl() + "/photo";
    result = http::download(request, target);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(test::readFile(target), "not here");
    EXPECT_EQ(entries(dir.path + "/a/b"), 1u);  // no temporary file left
}

TEST(Download, AFailedTransferKeepsTheOldFileAndLeavesNothingBehind) {
    test::LoopbackHttpServer server(200, pattern(2 << 20));
    std::atomic<bool> cancel{false};
    struct Case {
        const char* name;
        std::string url;
        // The value 1000 also marks the case whose number of progress calls is left open at the
        // end of the loop.
        std::uint64_t maxBytes;
        bool cancelOnProgress;
        const char* error;  // expected error, or empty for any
    };
    const Case cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x", 1u << 30, false, ""},
        {"too large", server.baseUrl() + "/x", 1000, false, "download too large"},
        {"cancelled", server.baseUrl() + "/x", 1u << 30, true, "cancelled"},
        {"other scheme", "file:///etc/hostname", 1u << 30, false, "only http and https addresses are allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        const std::string target = dir.path + "/photo.jpg";
        writeFile(target, "old picture");
        // The flag is shared by the cases and the cancelled one leaves it set, so without this
        // reset the case after it would start out cancelled.
        cancel = false;
        int progressCalls = 0;
        http::DownloadRequest request;
        request.url = c.url;
        request.maxBytes = c.maxBytes;
        auto result = http::download(
            request, target,
            [&](const http::DownloadProgress&) {
                ++progressCalls;
                // Set from inside the callback, so the cancellation arrives while the transfer is
                // already under way.
                if (c.cancelOnProgress) cancel = true;
            },
            &cancel);
        EXPECT_FALSE(result.ok);
        // Looks at the first character only: a case without an expected text skips the comparison
        // and just has to report some error.
        if (*c.error) {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(test::readFile(target), "old picture");
        EXPECT_EQ(entries(dir.path), 1u);
        if (c.cancelOnProgress) {
            EXPECT_GE(progressCalls, 1);
        } else if (c.maxBytes > 1000) {
            EXPECT_EQ(progressCalls, 0);
        }
    }
}
