// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Date helpers beside the analytics client: a local date-and-time text, and
// the time a web server reports in its "Date" header.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::DateCategory {

using Date = std::chrono::system_clock::time_point;

// "yyyy-MM-dd HH:mm:ss" in the system time zone; nothing for any other text.
std::optional<Date> dateFromString(std::string_view text);

// An HTTP date such as "Tue, 15 Dec 2026 08:10:55 GMT" (the day name and
// the zone are skipped; the time is GMT); nothing when it does not parse.
std::optional<Date> dateFromHttpDate(std::string_view header);

// The time from the "Date" header of a GET of `url` (2-second time-out, no
// cache, no cookies); nothing when the address is empty, the request fails or
// the header is missing or unreadable. The address is the caller's: there is
// no built-in site.
std::optional<Date> getInternetDate(const std::string& url, const std::string& caFile = {});

}  // namespace velorin::DateCategory
