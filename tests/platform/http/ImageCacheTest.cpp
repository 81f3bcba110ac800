// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/ImageCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "support/LoopbackHttpServer.h"

using namespace velorin;
namespace fs = std::filesystem;

// Loads pictures through http::ImageCache from a loopback server and looks at the folder behind
// it. The first test follows one address through load, a second load from disk and remove, and
// checks that the file name is the key made from the address. The second checks that failed, empty
// or oversized answers leave the folder empty.
TEST(ImageCache, FetchesOnceAndNamesEntriesByHashOnly) {
    test::TempFolder dir;
    test::LoopbackHttpServer server(200, "\x89PNG picture bytes");
    http::ImageCache cache(dir.path + "/Images");
    // Outside text that would climb out of the folder if it became a path.
    const std::string url = server.baseUrl() + "/../../../etc/passwd?name=/tmp/x";

    auto first = cache.load(url);
    ASSERT_TRUE(first);
    // The parent must be the cache folder itself, so none of the "../" steps in the address took
    // effect.
    EXPECT_EQ(fs::path(*first).parent_path(), fs::path(dir.path + "/Images"));
    const std::string key = fs::path(*first).filename().string();
    EXPECT_EQ(key, http::ImageCache::keyFor(url));
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(test::readFile(*first), "\x89PNG picture bytes");

    auto second = cache.load(url);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.requests().size(), 1u);  // the second answer came from disk

    // One more character in the address must give another key, or two pictures would share a file.
    EXPECT_NE(http::ImageCache::keyFor(url + "1"), key);
    cache.remove(url);
    EXPECT_FALSE(cache.contains(url));
}

TEST(ImageCache, StoresOnlyWholeSuccessfulAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::size_t bound;
    };
    const Case cases[] = {
        {"not found", 404, "error page", 1u << 20},
        {"no content", 204, "", 1u << 20},
        {"larger than the bound", 200, std::string(5000, 'x'), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        test::LoopbackHttpServer server(c.status, c.body);
        // The cache works directly in the temporary folder, so the emptiness check below also
        // catches partial files.
        http::ImageCache cache(dir.path, c.bound);
        const std::string url = server.baseUrl() + "/p.jpg";
        EXPECT_FALSE(cache.load(url));
        EXPECT_FALSE(cache.contains(url));
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
    test::TempFolder dir;
    http::ImageCache cache(dir.path);
    // Here no answer arrives at all, unlike the cases above, where a server did reply.
    EXPECT_FALSE(cache.load("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/p.jpg"));
    EXPECT_TRUE(fs::is_empty(dir.path));
}
