// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DateCategory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/LoopbackHttpServer.h"

using namespace velorin;
using namespace velorin::DateCategory;

namespace {
// 2026-12-15 08:10:55 GMT
constexpr std::time_t kInstant = 1797322255;

// Sets TZ while it lives.
struct Zone {
    explicit Zone(const char* zone) {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ for local time conversions.
        tzset();
    }
    ~Zone() {
        if (saved.empty()) unsetenv("TZ");
        else setenv("TZ", saved.c_str(), 1);
        tzset();
    }
    std::string saved;
};

// Dereferences without a check, so d must hold a date.
std::time_t seconds(const std::optional<Date>& d) { return std::chrono::system_clock::to_time_t(*d); }
}  // namespace

TEST(DateCategory, LocalDateTextInTheSystemZone) {
    Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");  // GMT+1 in December, GMT+2 in July
    ASSERT_TRUE(dateFromString("2026-12-15 09:10:55"));
    // 09:10:55 less the one hour of winter time is 08:10:55 GMT.
    EXPECT_EQ(seconds(dateFromString("2026-12-15 09:10:55")), kInstant);
    // Summer time takes off two hours, which gives midnight GMT on 1 July.
    EXPECT_EQ(seconds(dateFromString("2026-07-01 02:00:00")), 1782864000);
    // Impossible dates are refused, not rolled over (April 31 does not become May 1), and so are
    // spaces at either end.
    for (const char* bad : {"", "2026-12-15", "2026-12-15T09:10:55", "2026-13-01 00:00:00", "2026-04-31 00:00:00",
                            "2026-12-15 24:00:00", " 2026-12-15 09:10:55", "2026-12-15 09:10:55 ", "20x6-12-15 09:10:55"}) {
        EXPECT_FALSE(dateFromString(bad)) << bad;
    }
}

TEST(DateCategory, HttpDateIsGmtWhateverTheZone) {
    Zone zone("EST5EDT,M3.2.0,M11.1.0");
    // Read as local time, this would come out five hours later.
    EXPECT_EQ(seconds(dateFromHttpDate("Tue, 15 Dec 2026 08:10:55 GMT")), kInstant);
    // The zone must be the literal GMT, and the older form with a full weekday name is refused.
    for (const char* bad : {"", "Tue, 15 Dec 2026 08:10:55", "Tue, 15 Dek 2026 08:10:55 GMT", "Tue, 15 Dec 2026 08:10:55 UTC",
                            "Tue, 15 Dec 2026 08:10:5x GMT", "Tuesday, 15-Dec-26 08:10:55 GMT"}) {
        EXPECT_FALSE(dateFromHttpDate(bad)) << bad;
    }
}

TEST(DateCategory, InternetDateFromALoopbackServer) {
    test::LoopbackHttpServer server(200, "<html></html>");
    server.setExtraHeaders("Date: Tue, 15 Dec 2026 08:10:55 GMT\r\n");
    EXPECT_EQ(seconds(getInternetDate(server.baseUrl() + "/")), kInstant);
    // Stops the test before requests()[0] is read from a list that may be empty.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests()[0].method, "GET");

    test::LoopbackHttpServer noDate(200, "x");
    // A reply without a Date header gives no date, and neither does a failed connection below.
    EXPECT_FALSE(getInternetDate(noDate.baseUrl() + "/"));
    EXPECT_FALSE(getInternetDate(""));
    EXPECT_FALSE(getInternetDate("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"));
}
