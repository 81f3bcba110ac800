// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SnapshotFileNames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

#include "platform/files/UnheldFiles.h"
#include "platform/log/Log.h"

namespace velorin {

// Turns a time into local text such as 14:03:27.518, recognises temporary names built on that
// text, and unlinks the files so named that forEachUnheldFile reports in a folder. The pattern in
// isUnfinished has to follow any change to the text's format.
std::string SnapshotFileNames::timeText(const timespec& now, char separator) {
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%02d%c%02d%c%02d.%03ld", local.tm_hour, separator, local.tm_min, separator,
                  local.tm_sec, now.tv_nsec / 1000000);
    return text;
}

bool SnapshotFileNames::isUnfinished(const std::string& name) {
    // ".14:03:27.518.png.Ab12xZ": the temporary name mkostemp gives the file
    // written beside "14:03:27.518.png".
    static const std::regex hidden(R"(\.\d\d([:-])\d\d\1\d\d\.\d{3}\.(png|jpeg|jpg|heic)\.[A-Za-z0-9]{6})");
    // The longest name that matches has 25 characters, so the length test only spares long names
    // the regex. The \1 wants the same separator twice: 14:03-27 does not match.
    return name.size() < 64 && std::regex_match(name, hidden);
}

void SnapshotFileNames::removeLeftovers(const std::string& folder) {
    files::forEachUnheldFile(folder, &SnapshotFileNames::isUnfinished, [](const std::string& path) {
        if (::unlink(path.c_str()) == 0)
            log::info("Snapshot: removed " + path + ", left by a snapshot that never ended");
        else
            log::error("Snapshot: cannot remove " + path + ": " + std::strerror(errno));
    });
}

}  // namespace velorin
