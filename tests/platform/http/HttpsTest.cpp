// SPDX-License-Identifier: GPL-3.0-or-later
// TLS verification: a server with a self-signed certificate is refused unless
// its certificate is the client's trust file and names the host.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/Download.h"
#include "platform/http/Http.h"
#include "TempFolder.h"
#include "support/LoopbackHttpsServer.h"

using namespace velorin;
using namespace std::chrono_literals;

// Starts https servers with self-signed certificates and checks when http::perform and
// http::download accept them. The first test varies the name in the certificate and whether the
// client gets it as its trust file, and sends both calls to the same server. The second uses a
// trusted server that redirects to a plain http one, and shows how httpsOnly changes the outcome.
// The servers' own counts tell how far a refused request got.
TEST(Https, VerifiesThePeerAndTheHostName) {
    struct Case {
        const char* name;
        const char* altName;  // what the server's certificate names
        bool trusted;         // whether the client is given the certificate
        bool accepted;
    };
    const Case cases[] = {
        {"trusted and named", "IP:127.0.0.1", true, true},
        {"unknown authority", "IP:127.0.0.1", false, false},
        {"trusted, other host", "DNS:elsewhere.invalid", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        test::SelfSignedCertificate certificate(c.altName);
        const std::string caFile = dir.path + "/ca.pem";
        // Written in every case, trusted or not; only the caFile field below decides whether the
        // client knows about it.
        certificate.writePem(caFile);
        test::LoopbackHttpsServer server(certificate, 200, "secret body");

        http::Request request;
        request.url = server.baseUrl() + "/x";
        request.timeout = 5s;
        if (c.trusted) request.caFile = caFile;
        const http::Response response = http::perform(request);
        EXPECT_EQ(response.ok, c.accepted) << response.error;
        if (c.accepted) {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "secret body");
        } else {
            // A refused peer must not hand over any of the body, not even next to an error.
            EXPECT_TRUE(response.body.empty());
        }

        // Downloads take the same checks.
        http::DownloadRequest get;
        get.url = request.url;
        get.caFile = request.caFile;
        const std::string target = dir.path + "/file";
        const http::DownloadResult result = http::download(get, target);
        EXPECT_EQ(result.ok, c.accepted) << result.error;
        // A refused download must not create the target, not even as an empty file.
        EXPECT_EQ(std::filesystem::exists(target), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(test::readFile(target), "secret body");
        }
        // One answer for perform and one for download make 2. In the refused cases 0 shows that
        // the client gave up before an HTTP request was answered.
        EXPECT_EQ(server.answered(), c.accepted ? 2 : 0);
    }
}

TEST(Https, HttpsOnlyRequestsRefuseHttpAddressesAndRedirects) {
    test::TempFolder dir;
    test::SelfSignedCertificate certificate("IP:127.0.0.1");
    const std::string caFile = dir.path + "/ca.pem";
    certificate.writePem(caFile);
    test::LoopbackHttpsServer server(certificate, 200, "{}");
    test::LoopbackHttpServer plain(200, "plain body");
    // Replaces the 200 answer given above. It can only be set now because the Location needs the
    // address of the plain server.
    server.setAnswer(302, "", "Location: " + plain.baseUrl() + "/elsewhere\r\n");

    http::Request request;
    request.url = server.baseUrl() + "/moved?x=1";
    request.timeout = 5s;
    request.caFile = caFile;
    // Without the bound the redirect is followed to the http server.
    http::Response followed = http::perform(request);
    ASSERT_TRUE(followed.ok) << followed.error;
    EXPECT_EQ(followed.body, "plain body");
    ASSERT_TRUE(plain.waitForRequests(1));

    // Only this flag changes between the two calls, so the different result comes from it alone.
    request.httpsOnly = true;
    http::Response refused = http::perform(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.body.empty());
    // Still the one request from the followed redirect: the refusal came before the http server
    // was contacted.
    EXPECT_EQ(plain.requests().size(), 1u);
    // The https server was asked both times, so the refusal happens at the redirect and not at the
    // first address. The size is asserted first because entry [1] is read next.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_EQ(server.requests()[1].target, "/moved?x=1");

    request.url = plain.baseUrl() + "/direct";
    http::Response direct = http::perform(request);
    EXPECT_FALSE(direct.ok);
    EXPECT_EQ(direct.error, "only https addresses are allowed");
    EXPECT_EQ(plain.requests().size(), 1u);
}
