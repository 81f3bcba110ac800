// SPDX-License-Identifier: GPL-3.0-or-later
// The downloader against a loopback server: where the file lands, what
// replaces and what is refused, and how its two handlers are called.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ui/online/OnlineFixture.h"
#include "ui/pickers/models/Downloader.h"

using namespace velorin;
using velorin::testing::waitUntil;
using velorin::ui::Downloader;

namespace {

namespace fs = std::filesystem;

// Sends files from the fixture's loopback server through Downloader and afterwards checks the disk
// and what the two handlers were told. The server tests go through run(), which gathers the
// handlers' reports in one shared Outcome and returns a copy once completion has been seen.
// contents() then reads the target back byte for byte, to compare with what was sent or with what
// lay there before. Counting the folder's entries shows that no partial file stays beside the
// target. The percent arithmetic is tested apart, without a server.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DownloaderTest : public velorin::testing::OnlineFixture {
protected:
    struct Outcome {
        int completions = 0;
        bool failed = false;
        std::string path;
        std::vector<Downloader::Progress> progress;
    };

    // Downloads `url` into `path` to its end; the downloader is dropped at once.
    Outcome run(const std::string& url, const std::string& path, std::function<bool(const std::string&)> verify = {}) {
        // Shared with both handlers, so a call that comes after run() has returned still writes
        // into live memory.
        auto outcome = std::make_shared<Outcome>();
        {
            auto downloader = Downloader::create();
            downloader->verify = std::move(verify);
            downloader->progressEvent = [outcome](const Downloader::Progress& p) { outcome->progress.push_back(p); };
            downloader->completeEvent = [outcome](bool failed, const std::string& target) {
                ++outcome->completions;
                outcome->failed = failed;
                outcome->path = target;
            };
            downloader->download(url, path);
        }
        EXPECT_TRUE(waitUntil([&] { return outcome->completions > 0; }, 10000));
        // The condition is never true, so this waits out 50 ms. A second completion would be
        // counted in that time; without the wait, `completions == 1` could pass too early.
        waitUntil([] { return false; }, 50);
        return *outcome;
    }

    std::string folder() const { return home.path() + "/downloads"; }
};

TEST_F(DownloaderTest, MakesMissingFoldersAndReplacesAnOldFile) {
    velorin::test::LoopbackRouteServer::Answer body{200, std::string(200000, 'x'), "application/octet-stream"};
    body.pieces = 10;
    body.pause = std::chrono::milliseconds(20);
    server.answer("/file", body);
    const std::string path = folder() + "/a/b/file.bin";
    auto outcome = run(server.url("/file"), path);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.path, path);
    EXPECT_EQ(contents(path), body.body);
    // Once per whole percent, rising, the last at 100.
    ASSERT_FALSE(outcome.progress.empty());
    int last = -1;
    for (const auto& p : outcome.progress) {
        EXPECT_EQ(p.total, 200000);
        // Strictly greater, so two reports of the same percent fail. `last` starts at -1 to let a
        // first report of 0 pass.
        EXPECT_GT(Downloader::percent(p), last);
        last = Downloader::percent(p);
    }
    EXPECT_EQ(last, 100);

    server.answer("/file", {200, "new", "text/plain"});
    outcome = run(server.url("/file"), path);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(contents(path), "new");
    // One entry in the folder: the new file took the old one's place, and nothing used on the way
    // was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(DownloaderTest, FailuresCompleteOnceAndKeepWhatWasThere) {
    const std::string path = folder() + "/kept.bin";
    fs::create_directories(folder());
    std::ofstream(path) << "old";
    server.answer("/missing", {404, "not here", "text/plain"});
    server.answer("/words", {200, "words", "text/plain"});
    const struct {
        const char* name;
        std::string url;
        bool verifies;
    } cases[] = {
        {"unreachable", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/x", false},
        {"not an address", "::not a url::", false},
        {"404", server.url("/missing"), false},
        {"refused by the check", server.url("/words"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome =
            run(c.url, path, c.verifies ? std::function<bool(const std::string&)>([](const std::string& file) {
                // False refuses the file. The check is handed the path of the downloaded bytes,
                // and the target must still read "old" afterwards, so it has to run before
                // anything is replaced.
                return contents(file) != "words";
            })
                                        : std::function<bool(const std::string&)>());
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.path, path);
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator{}), 1);
        if (std::string(c.name) == "unreachable") { EXPECT_TRUE(outcome.progress.empty()); }
    }
}

TEST(DownloaderPercent, WholePercentWithinZeroToAHundred) {
    // Fractions are cut, not rounded: 2 of 3 is 66.67 and gives 66. A total of 0 or -1 gives 0
    // instead of a division, and 150 of 100 stops at 100. The last case, 2^40 of 2^41, needs
    // 64-bit arithmetic to come out at 50.
    const struct {
        std::int64_t completed, total;
        int percent;
    } cases[] = {{0, 100, 0}, {1, 3, 33}, {2, 3, 66}, {50, 100, 50}, {100, 100, 100}, {150, 100, 100},
                 {10, -1, 0}, {10, 0, 0},  {-5, 100, 0}, {std::int64_t{1} << 40, std::int64_t{1} << 41, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(Downloader::percent({c.completed, c.total}), c.percent) << c.completed << "/" << c.total;
}

}  // namespace
