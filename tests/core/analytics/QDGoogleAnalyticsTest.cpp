// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/QDGoogleAnalytics.h"
#include "core/StringCategory.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/log/Log.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempHome.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query of a captured target, split into decoded name/value pairs in order.
Pairs queryOf(const std::string& target) {
    Pairs out;
    // With no question mark, find() gives npos, and adding 1 wraps it to 0, so the whole target is
    // read as the query.
    std::string query = target.substr(target.find('?') + 1);
    std::size_t start = 0;
    // The comparison includes the end, so a trailing ampersand yields a last, empty pair instead
    // of being lost.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        std::string part = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the first equals sign splits, so later ones stay in the value. Decoding comes after
        // both splits; done earlier, an encoded ampersand or equals sign inside a value would cut
        // it apart.
        auto eq = part.find('=');
        out.emplace_back(StringCategory::URLDecodedString(part.substr(0, eq)),
                         StringCategory::URLDecodedString(part.substr(eq + 1)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Keeps order and repeats, which the maps used for looking up values do not.
std::vector<std::string> namesOf(const Pairs& pairs) {
    std::vector<std::string> names;
    for (const auto& p : pairs) names.push_back(p.first);
    return names;
}

// Gives each test its own home folder, defaults file and local server. home is declared before
// defaults because the defaults' path is built from it. The stored cid makes the client id
// predictable.
class AnalyticsTest : public ::testing::Test {
protected:
    AnalyticsTest() : defaults(home.path() + "/defaults.json") {
        defaults.setString("cid", "0A:1B:2C:3D:4E:5F");
    }
    test::TempHome home;
    bundle::UserDefaults defaults;
    test::LoopbackHttpServer server;
};

}  // namespace

TEST_F(AnalyticsTest, StopEventReachesTheCollectEndpointInFieldOrder) {
    QDGoogleAnalytics ga(defaults);
    ga.setCollectHost(server.baseUrl());
    log::Capture capture;
    ga.event(2, 3, 1);
    ASSERT_TRUE(server.waitForRequests(1));
    // The server having the request does not mean that the client has dealt with the answer.
    // Waiting for both lets the log checks below cover the whole exchange.
    ASSERT_TRUE(ga.waitForPendingHits(5s));
    auto hit = server.requests().at(0);
    EXPECT_EQ(hit.method, "POST");
    // rfind() with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(hit.target.rfind("/collect?aiid=", 0), 0u);
    EXPECT_NE(hit.headers.find("Content-Type: application/json"), std::string::npos);
    // All the fields travel in the query, even though the request is a POST with a JSON content
    // type.
    EXPECT_EQ(hit.body, "");
    auto fields = queryOf(hit.target);
    EXPECT_EQ(namesOf(fields), (std::vector<std::string>{"aiid", "v", "an", "tid", "av", "cid", "t", "ua", "cd1",
                                                         "cd2", "cd3", "ec", "ea", "el", "ul"}));
    // The map is for lookups by name; the list above has already checked order and repeats, which
    // it would hide. A missing name reads as an empty string and fails its comparison.
    std::map<std::string, std::string> byName(fields.begin(), fields.end());
    // No tid was set, and the field is sent with this text instead of being left out.
    EXPECT_EQ(byName["tid"], "(null)");
    EXPECT_EQ(byName["v"], "1");
    EXPECT_EQ(byName["an"], "Velorin");
    EXPECT_EQ(byName["cid"], "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(byName["t"], "event");
    EXPECT_EQ(byName["cd1"], "Unknown Official");
    EXPECT_EQ(byName["cd2"], "Hompage Show");
    EXPECT_EQ(byName["cd3"], "Unknown TestVersionID");
    EXPECT_EQ(byName["ec"], "Open Or Close");
    EXPECT_EQ(byName["ea"], "unknown action");
    EXPECT_EQ(byName["el"], "Success");
    EXPECT_EQ(byName["ul"], "en");
    EXPECT_EQ(byName["ua"].rfind("Mozilla/5.0 (Macintosh; Intel Mac OS X ", 0), 0u);
    EXPECT_NE(hit.target.find("&ec=Open%20Or%20Close&"), std::string::npos);
    // The address carries identifiers: it is never logged.
    EXPECT_EQ(capture.countContaining("collect"), 0u);
    EXPECT_EQ(capture.countContaining("0A:1B:2C"), 0u);
}

TEST_F(AnalyticsTest, EachValueIsEncodedOnItsOwn) {
    QDGoogleAnalytics ga(defaults);
    ga.setCollectHost(server.baseUrl());
    // Unencoded, this value would end at the ampersand and add a second t field to the query.
    ga.setTid("UA-1&t=x");
    ga.setTargetName("a&b+c=d %");
    ga.setLanguage("de");
    // The extra parameters do two things: ea has a name already in the list, so its value is
    // replaced where it stands, while "z z" is new and goes to the end.
    ga.event(14, 2, 23, std::nullopt, {{"ea", "replaced"}, {"z z", "1+1"}});
    ASSERT_TRUE(server.waitForRequests(1));
    ga.waitForPendingHits(5s);
    std::string target = server.requests().at(0).target;
    EXPECT_NE(target.find("&tid=UA-1%26t%3Dx&"), std::string::npos) << target;
    // The plus sign is sent as %2B and the space as %20, so a plus in the value cannot be taken
    // for a space.
    EXPECT_NE(target.find("&cd7=a%26b%2Bc%3Dd%20%25&"), std::string::npos) << target;
    EXPECT_NE(target.find("&z%20z=1%2B1"), std::string::npos) << target;
    auto fields = queryOf(target);
    EXPECT_EQ(namesOf(fields), (std::vector<std::string>{"aiid", "v", "an", "tid", "av", "cid", "t", "ua", "cd1",
                                                         "cd2", "cd3", "cd7", "ec", "ea", "el", "ul", "z z"}));
    std::map<std::string, std::string> byName(fields.begin(), fields.end());
    EXPECT_EQ(byName["ec"], "Virtual Camera");
    EXPECT_EQ(byName["ea"], "replaced");
    EXPECT_EQ(byName["el"], "Extension");
    EXPECT_EQ(byName["ul"], "de");
}

TEST_F(AnalyticsTest, EmptyHostSendsNothingAndAClosedPortLogsTheError) {
    {
        // No collect host is set on this object, so both calls below have nowhere to send to.
        QDGoogleAnalytics ga(defaults);
        ga.event(2, 2, 1);
        EXPECT_TRUE(ga.waitForPendingHits(1s));
        bool called = false;
        ga.excpetionWithDescription("boom", true, [&] { called = true; });
        // The handler is called even though nothing is sent, and before the call returns: the flag
        // is read with no wait between.
        EXPECT_TRUE(called);
    }
    // A false result is the wanted one: 100 ms pass without a request.
    EXPECT_FALSE(server.waitForRequests(1, 100ms));

    QDGoogleAnalytics ga(defaults);
    ga.setCollectHost("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()));
    log::Capture capture;
    ga.event(2, 2, 1);
    ASSERT_TRUE(ga.waitForPendingHits(5s));
    EXPECT_EQ(capture.count("GA Request Error"), 1u);
}

TEST_F(AnalyticsTest, ExceptionHitHasNoSerialNumber) {
    QDGoogleAnalytics ga(defaults);
    ga.setCollectHost(server.baseUrl());
    // Atomic because the handler may run on another thread once a real request is made.
    std::atomic<bool> called{false};
    log::Capture capture;
    ga.excpetionWithDescription("bad & worse", false, [&] { called = true; });
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(ga.waitForPendingHits(5s));
    EXPECT_TRUE(called);
    auto fields = queryOf(server.requests().at(0).target);
    EXPECT_EQ(namesOf(fields), (std::vector<std::string>{"v", "an", "tid", "av", "cid", "t", "ua", "exd", "exf"}));
    // The positions follow the name list above: 5 is t, 7 is exd and 8 is exf, where the false
    // argument arrives as "0".
    EXPECT_EQ(fields[5].second, "exception");
    EXPECT_EQ(fields[7].second, "bad & worse");
    EXPECT_EQ(fields[8].second, "0");
    EXPECT_EQ(capture.count("GA Exception request success"), 1u);
}

TEST_F(AnalyticsTest, LabelParametersAndTables) {
    QDGoogleAnalytics ga(defaults);
    // Builds the fields without sending anything and picks out el; "?" would mean that the field
    // is missing.
    auto el = [&](std::uint64_t label, const std::optional<std::map<std::string, std::string>>& params) {
        for (const auto& [name, value] : ga.eventFields(1, 1, label, params, {})) {
            if (name == "el") return value;
        }
        return std::string("?");
    };
    EXPECT_EQ(el(8, std::map<std::string, std::string>{{"Module", "A"}, {"Source", "B"}}), "Module: A; Source: B");
    EXPECT_EQ(el(8, std::map<std::string, std::string>{{"Module", "A"}}), "Module: ASource: ");
    // Label 1 has a fixed text, so the parameters given with it have no effect.
    EXPECT_EQ(el(1, std::map<std::string, std::string>{{"Module", "A"}}), "Success");
    EXPECT_EQ(el(8, std::nullopt), "Module_Source");

    EXPECT_EQ(QDGoogleAnalytics::stringForCategory(6), "unknown category");
    EXPECT_EQ(QDGoogleAnalytics::stringForCategory(25), "GudieView");
    EXPECT_EQ(QDGoogleAnalytics::stringForAction(3), "unknown action");
    EXPECT_EQ(QDGoogleAnalytics::stringForAction(37), "VB Click Chroma Key");
    EXPECT_EQ(QDGoogleAnalytics::stringForAction(86), "GV Click Save");
    // 86 still has a text and 87 has none, which marks the end of the action table. Numbers
    // without a text, here or inside the table such as 3, give the "unknown" wording.
    EXPECT_EQ(QDGoogleAnalytics::stringForAction(87), "unknown action");
    EXPECT_EQ(QDGoogleAnalytics::stringForLabel(22), "Plugin");
    EXPECT_EQ(QDGoogleAnalytics::stringForLabel(24), "unknown label");
    EXPECT_EQ(QDGoogleAnalytics::removeBlankSpaceFromOldStr(" a : b ； c "), "a:b;c");
    EXPECT_EQ(QDGoogleAnalytics::removeBlankSpaceFromOldStr("a:\xEF\xBC\x9A"), "a:\xEF\xBC\x9A");
}

TEST_F(AnalyticsTest, ClientIdIsTakenOnceAndKept) {
    // The fixture's own defaults already hold a cid, so a second, empty file is needed to see one
    // being made.
    bundle::UserDefaults fresh(home.path() + "/fresh.json");
    QDGoogleAnalytics first(fresh);
    ASSERT_TRUE(first.cid());  // loopback's hardware address under the test environment
    EXPECT_EQ(*first.cid(), "00:00:00:00:00:00");
    // Reading through a new object on the same file shows that the id was written to disk and not
    // only kept in memory.
    EXPECT_EQ(bundle::UserDefaults(home.path() + "/fresh.json").stringForKey("cid"), first.cid());

    fresh.setString("cid", "stored-id");
    QDGoogleAnalytics second(fresh);
    // A stored id wins, so the hardware address is used only when there is none.
    EXPECT_EQ(second.cid(), "stored-id");
}
