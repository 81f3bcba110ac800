// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One release as the update service reports it. Only the version, the
// publishing date and the decoded release notes are ever filled; the other
// fields stay empty.

#include <cstdint>
#include <optional>
#include <string>

namespace velorin::ui {

struct ProductTimeline {
    std::int64_t productId = 0;
    std::optional<std::string> productName;
    std::optional<std::string> updateTime;
    std::optional<std::string> productVersion;
    std::optional<std::string> trackVersion;
    std::optional<std::string> publishTime;  // eight digits, year, month, day
    std::optional<std::string> description;  // the release notes, UTF-8
    std::optional<std::string> link;
};

}  // namespace velorin::ui
