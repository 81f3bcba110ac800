// SPDX-License-Identifier: GPL-3.0-or-later
// The photo search's request (query string, headers, where the key may go)
// and the reading of its answers, with no network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pickers/models/PhotoSearchReply.h"
#include "ui/pickers/models/PhotoSearchRequest.h"

using namespace velorin::ui;

namespace {

// Checks the two ends of a photo search as plain functions: a service, a text and a page go in and
// a request comes out, or nothing when the address or the key is refused; a status and a body go
// in and photos come out. A reply also carries `finished`, which tells whether the search has
// ended, and `printed`, the lines meant for the log. The tests share no state but this key, whose
// characters are all accepted in a header.
const std::string kKey = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_abcde";

// Letters, digits and "-._~" pass unchanged; other bytes are percent-encoded one by one, so é, two
// bytes in UTF-8, becomes %C3%A9. A bare & in "rock&roll" would end the value and begin a
// parameter "roll", and a bare + may be read as a space. An empty text still yields "query=".
TEST(PhotoSearchRequest, QueryEncodesTheSearchTextAsOneValue) {
    const struct {
        std::string text;
        int page;
        std::string query;
    } cases[] = {
        {"office background", 1, "query=office%20background&page=1&per_page=30"},
        {"a b", 2, "query=a%20b&page=2&per_page=30"},
        {"rock&roll", 1, "query=rock%26roll&page=1&per_page=30"},
        {"c++", 1, "query=c%2B%2B&page=1&per_page=30"},
        {"a=b", 1, "query=a%3Db&page=1&per_page=30"},
        {"caf\xC3\xA9", 1, "query=caf%C3%A9&page=1&per_page=30"},
        {"Az09-._~", 3, "query=Az09-._~&page=3&per_page=30"},
        {"", 1, "query=&page=1&per_page=30"},
    };
    for (const auto& c : cases) EXPECT_EQ(photoSearchQuery(c.text, c.page), c.query) << c.text;
}

TEST(PhotoSearchRequest, CarriesTheJsonHeadersTheKeyAndTheTimeOut) {
    // The base address ends in a slash, yet the expected URL has a single one before "search": the
    // two parts are joined without doubling it.
    const auto request = photoSearchRequest({"https://api.example.test/", kKey}, "beach background", 2);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->url, "https://api.example.test/search/photos?query=beach%20background&page=2&per_page=30");
    const std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Authorization", "Client-ID " + kKey}};
    // Comparing the whole list fixes the order too, and an extra header fails as well.
    EXPECT_EQ(request->headers, headers);
    EXPECT_EQ(request->timeout, std::chrono::seconds(60));
    EXPECT_TRUE(request->httpsOnly);
    EXPECT_LE(request->maxResponseBytes, kMaxPhotoSearchAnswerBytes);

    // Plain http on this machine: no redirect is followed, so the key stays here.
    const auto local = photoSearchRequest({"http://127.0.0.1:8080", kKey}, "x", 1);
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->followRedirects);
}

TEST(PhotoSearchRequest, TheKeyGoesOnlyToHttpsOrToThisMachine) {
    const struct {
        std::string url;
        bool allowed;
    } cases[] = {
        {"https://api.unsplash.com", true},
        {"https://api.unsplash.com/base", true},
        {"http://127.0.0.1:5000", true},
        {"http://127.9.9.9", true},
        {"http://[::1]:5000", true},
        {"http://localhost:5000", true},
        {"http://api.unsplash.com", false},
        {"http://10.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"https://user:pw@api.unsplash.com", false},
        {"https://api.unsplash.com/?x=1", false},
        {"not an address", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyMaySendTo(c.url), c.allowed) << c.url;
        EXPECT_EQ(photoSearchRequest({c.url, kKey}, "x", 1).has_value(), c.allowed) << c.url;
    }
}

// The key is placed in the Authorization line, where a CR LF would end that line and turn the rest
// into a header of its own. A space or a trailing line feed is refused too; the key is not trimmed
// into shape.
TEST(PhotoSearchRequest, NoKeyOrAKeyThatCouldBreakAHeaderSendsNothing) {
    for (const std::string key : {"", "abc\r\nX-Other: 1", "abc def", "key\n"})
        EXPECT_FALSE(photoSearchRequest({"https://api.unsplash.com", key}, "x", 1)) << key;
}

// Of the five entries, the one without "urls" and the bare number 7 are dropped, which leaves
// three in their original order. A photo with some fields absent or of the wrong type is kept,
// with those fields empty.
TEST(PhotoSearchReply, ReadsTheFieldsOfEachPhotoAndDropsWhatIsNoPhoto) {
    const std::string body = R"({"total": 3, "results": [
        {"urls": {"thumb": "http://h/t1", "raw": "http://h/r1"},
         "user": {"username": "ann", "links": {"html": "http://h/ann"}, "profile_image": {"small": "http://h/p1"}}},
        {"user": {"username": "no urls"}},
        7,
        {"urls": {"thumb": "http://h/t2"}, "user": {"username": "bob", "profile_image": {"small": "http://h/p2"}}},
        {"urls": {"thumb": 5, "raw": "http://h/r3"}, "user": {"username": 9, "links": {"html": "http://h/c"}}}
    ]})";
    const auto reply = readPhotoSearchReply(200, body);
    EXPECT_TRUE(reply.finished);
    EXPECT_TRUE(reply.printed.empty());
    // Has to stop the test on a mismatch, since the entries are indexed below.
    ASSERT_EQ(reply.photos.size(), 3u);
    const auto& ann = reply.photos[0];
    EXPECT_EQ(ann.thumb, "http://h/t1");
    EXPECT_EQ(ann.raw, "http://h/r1");
    EXPECT_EQ(ann.userName, "ann");
    EXPECT_EQ(ann.html, "http://h/ann");
    EXPECT_EQ(ann.headUrl, "http://h/p1");
    // "username" without "links": no name, the portrait all the same.
    const auto& bob = reply.photos[1];
    EXPECT_EQ(bob.thumb, "http://h/t2");
    EXPECT_FALSE(bob.raw);
    EXPECT_FALSE(bob.userName);
    EXPECT_EQ(bob.headUrl, "http://h/p2");
    // Values that are no strings stay empty.
    const auto& third = reply.photos[2];
    EXPECT_FALSE(third.thumb);
    EXPECT_EQ(third.raw, "http://h/r3");
    EXPECT_FALSE(third.userName);
    EXPECT_EQ(third.html, "http://h/c");
}

// A JSON object ends the search even when it holds no usable results, and so does text that does
// not parse. Valid JSON of another kind at the top, an array or a string, leaves it running. A
// status other than 200 adds a line but does not stop the body from being read: the 500 with
// "oops" prints both the status line and the parse failure.
TEST(PhotoSearchReply, AnswersThatEndOrLeaveTheSearch) {
    const struct {
        const char* name;
        long status;
        std::string body;
        bool finished;
        std::vector<std::string> printedStart;
    } cases[] = {
        {"401 with a JSON error", 401, R"({"errors": ["OAuth error: The access token is invalid"]})", true,
         {"statusCode should be 200, but is 401"}},
        {"not JSON", 200, "<html>busy</html>", true, {"catch let error"}},
        {"not JSON after a 500", 500, "oops", true, {"statusCode should be 200, but is 500", "catch let error"}},
        {"a top-level array", 200, R"([{"urls": {"thumb": "x"}}])", false, {}},
        {"a top-level string", 200, R"("results")", false, {}},
        {"results no array", 200, R"({"results": {"urls": {"thumb": "x"}}})", true, {}},
        {"no results", 200, R"({"total": 0})", true, {}},
    };
    for (const auto& c : cases) {
        const auto reply = readPhotoSearchReply(c.status, c.body);
        EXPECT_TRUE(reply.photos.empty()) << c.name;
        EXPECT_EQ(reply.finished, c.finished) << c.name;
        // At least as many, not exactly: a parse failure adds a line in the parser's own words,
        // which the table leaves out. The size check also keeps the loop below within `printed`.
        ASSERT_GE(reply.printed.size(), c.printedStart.size()) << c.name;
        for (std::size_t i = 0; i < c.printedStart.size(); ++i) EXPECT_EQ(reply.printed[i], c.printedStart[i]) << c.name;
    }
    // The parse error's description is the line after "catch let error".
    EXPECT_EQ(readPhotoSearchReply(200, "{").printed.size(), 2u);
}

// Five photos beyond the limit are cut off at the end. The first photo's "raw" is one byte too
// long and comes back empty, not shortened, since part of an address would be a different address;
// its neighbour's is untouched.
TEST(PhotoSearchReply, BoundsTheNumberOfPhotosAndTheLengthOfTheirTexts) {
    std::string body = R"({"results": [)";
    for (std::size_t i = 0; i < kMaxPhotosPerReply + 5; ++i)
        body += std::string(i ? "," : "") + R"({"urls": {"thumb": "t", "raw": ")" +
                (i == 0 ? std::string(kMaxPhotoTextBytes + 1, 'r') : std::string("r")) + R"("}})";
    body += "]}";
    const auto reply = readPhotoSearchReply(200, body);
    EXPECT_EQ(reply.photos.size(), kMaxPhotosPerReply);
    EXPECT_FALSE(reply.photos[0].raw);
    EXPECT_EQ(reply.photos[1].raw, "r");
}

}  // namespace
