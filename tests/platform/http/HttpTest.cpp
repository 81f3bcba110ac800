// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/http/Http.h"
#include "support/LoopbackHttpServer.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {
// Sends requests through http::perform to loopback servers and compares both ends: the response
// the client gets and the request the server recorded. A helper builds the requests and leaves the
// remaining fields at their defaults, which single tests then change, such as the size bound or
// the timeout. The tests keep two results apart: ok says that an answer arrived, status says what
// the answer was.
http::Request request(std::string method, std::string url,
                      std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {}) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}
}  // namespace

TEST(Http, GetAndPostAgainstALoopbackServer) {
    test::LoopbackHttpServer server(200, "{\"ok\":true}");
    auto get = http::perform(request("GET", server.baseUrl() + "/a?b=1", {{"Accept", "application/json"}}));
    ASSERT_TRUE(get.ok) << get.error;
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "{\"ok\":true}");

    http::Request post = request("POST", server.baseUrl() + "/collect?x=1", {{"Content-Type", "application/json"}}, "{}");
    ASSERT_TRUE(http::perform(post).ok);
    // Waits until both requests are recorded; the checks below index seen[1], which must exist by
    // then.
    ASSERT_TRUE(server.waitForRequests(2));
    auto seen = server.requests();
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/a?b=1");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].target, "/collect?x=1");
    EXPECT_EQ(seen[1].body, "{}");
    // The recorded headers are searched as one text, so name, colon, space and value must stand
    // there exactly like this.
    EXPECT_NE(seen[1].headers.find("Content-Type: application/json"), std::string::npos);
}

TEST(Http, StatusCodesAreAnsweredNotFailed) {
    test::LoopbackHttpServer server(404, "gone");
    auto r = http::perform(request("GET", server.baseUrl() + "/x"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 404);
}

TEST(Http, RefusesOtherSchemesBadHeadersAndHugeBodies) {
    EXPECT_FALSE(http::perform(request("GET", "file:///etc/hostname")).ok);
    EXPECT_FALSE(http::perform(request("GET", "ftp://127.0.0.1/")).ok);
    test::LoopbackHttpServer server(200, std::string(4096, 'x'));
    // The CR LF inside the value would end the X-A line and start a second header on the wire, so
    // the request has to be refused.
    EXPECT_FALSE(http::perform(request("GET", server.baseUrl(), {{"X-A", "1\r\nX-Injected: 2"}})).ok);
    http::Request small = request("GET", server.baseUrl());
    // The server answers with 4096 bytes, well over this bound, and the error text shows that the
    // bound was the cause.
    small.maxResponseBytes = 100;
    auto r = http::perform(small);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "response too large");
}

TEST(Http, ClosedPortFailsQuickly) {
    http::Request r = request("POST", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/collect");
    // Caps the wait, so that a connection attempt that hangs cannot hold up the test run.
    r.timeout = 2s;
    auto response = http::perform(r);
    EXPECT_FALSE(response.ok);
    EXPECT_FALSE(response.error.empty());
}
