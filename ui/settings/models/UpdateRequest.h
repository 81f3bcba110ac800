// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request of one update check: GET <base>/api/getlatest/v1?productId=1001
// with JSON content type and accept headers, a 60 second time-out, at most
// 1 MiB of answer, TLS verified, https only (redirects too).
//
// The base address is the user default "UpdateServiceBase" (empty by
// default: no request). "UpdateServiceTrustFile", when set, names a PEM file
// of certificate authorities trusted in place of the system's.

#include <optional>
#include <string>

#include "platform/http/Http.h"

namespace velorin::ui {

inline constexpr const char* kUpdateServiceBaseKey = "UpdateServiceBase";
inline constexpr const char* kUpdateServiceTrustFileKey = "UpdateServiceTrustFile";
inline constexpr const char* kLatestReleasePath = "/api/getlatest/v1?productId=";
inline constexpr const char* kUpdateProductId = "1001";
inline constexpr std::size_t kMaxUpdateAnswerBytes = 1 << 20;

// What keeps `base` from being asked, if anything: it is empty, or not an
// https address of a host (no query, no fragment).
enum class UpdateServiceFault { none, notSet, notHttps };
UpdateServiceFault updateServiceFault(const std::string& base);

// The request for `base`, or nothing with one log line when it has a fault.
std::optional<http::Request> latestReleaseRequest(const std::string& base, const std::string& trustFile);

// The same from the standard user defaults.
std::optional<http::Request> latestReleaseRequest();
UpdateServiceFault updateServiceFault();

}  // namespace velorin::ui
