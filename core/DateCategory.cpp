// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DateCategory.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/http/Http.h"

namespace velorin::DateCategory {
namespace {

// Whole-number fields of a fixed-width text; false when a digit is missing.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    // The range is checked first, so the loop below can index without running off the end of the
    // text.
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        // Builds the number from left to right: "2026" passes through 2, 20 and 202 to 2026.
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// No lower bound is tested for the time fields because digits() accepts no sign and so can't give
// a negative number. Second 60 is let through for a leap second, and the day is checked against 31
// whatever the month.
bool validFields(const std::tm& t) {
    return t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_hour < 24 &&
           t.tm_min < 60 && t.tm_sec <= 60;
}

}  // namespace

std::optional<Date> dateFromString(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss
    std::tm t{};
    int year = 0, month = 0;
    // The length test must stay first: it short-circuits the fixed-position lookups after it,
    // which would otherwise read past a shorter text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, t.tm_mday) ||
        !digits(text, 11, 2, t.tm_hour) || !digits(text, 14, 2, t.tm_min) || !digits(text, 17, 2, t.tm_sec)) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so "2026-12" is stored as 126 and 11.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    // A negative value makes mktime work out for itself whether daylight saving applies on that
    // local date.
    t.tm_isdst = -1;
    if (!validFields(t)) return std::nullopt;
    // mktime rewrites its argument, so the requested fields are kept for the comparison: 31 April
    // comes back as 1 May, and both day and month differ.
    const std::tm asked = t;
    const std::time_t seconds = std::mktime(&t);
    // mktime moves impossible dates (31 April) on; refuse them.
    if (seconds == -1 || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

std::optional<Date> dateFromHttpDate(std::string_view header) {
    // "Tue, " + "dd MMM yyyy HH:mm:ss" + " GMT"
    if (header.size() != 29 || header.substr(25) != " GMT") return std::nullopt;
    // Skips the five characters of "Tue, " and leaves twenty, such as "15 Dec 2026 08:10:55"; the
    // positions below count from there.
    const std::string_view text = header.substr(5, 20);
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    int year = 0;
    // The zeroed struct would already mean January, so -1 marks a month name that matched nothing.
    t.tm_mon = -1;
    for (int m = 0; m < 12; ++m) {
        if (text.substr(3, 3) == months[m]) t.tm_mon = m;
    }
    if (t.tm_mon < 0 || text[2] != ' ' || text[6] != ' ' || text[11] != ' ' || text[14] != ':' || text[17] != ':' ||
        !digits(text, 0, 2, t.tm_mday) || !digits(text, 7, 4, year) || !digits(text, 12, 2, t.tm_hour) ||
        !digits(text, 15, 2, t.tm_min) || !digits(text, 18, 2, t.tm_sec)) {
        return std::nullopt;
    }
    t.tm_year = year - 1900;
    if (!validFields(t)) return std::nullopt;
    // Read as GMT directly, so no time-zone offset has to be added back.
    const std::time_t seconds = timegm(&t);
    if (seconds == -1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

std::optional<Date> getInternetDate(const std::string& url, const std::string& caFile) {
    if (url.empty()) return std::nullopt;
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(2);
    request.headers = {{"Cache-Control", "no-cache"}};
    // Caps the body at 1 MiB, since only a header is used.
    request.maxResponseBytes = 1 << 20;
    request.caFile = caFile;
    const http::Response response = http::perform(request);
    if (!response.ok) return std::nullopt;
    return dateFromHttpDate(response.header("Date"));
}

}  // namespace velorin::DateCategory
