// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the answer of an online photo search (no I/O; any thread).
//
// Of the JSON only these fields count: "results" (an array), and of each
// element "urls"."thumb" and "urls"."raw" (the preview and the full picture),
// "user"."username" (read only when "user"."links" is an object),
// "user"."links"."html" and "user"."profile_image"."small". An element that
// is no object or has no "urls" object is dropped; a field that is missing, no
// string or longer than kMaxPhotoTextBytes is left empty. At most
// kMaxPhotosPerReply elements are read.
//
// What ends the search: a status other than 200 prints a line and the body is
// read all the same (an error body adds nothing); a body that is no JSON
// prints two lines and ends it; a JSON value that is no object leaves it
// unfinished (no further page until another search ends).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velorin::ui {

inline constexpr std::size_t kMaxPhotosPerReply = 100;
inline constexpr std::size_t kMaxPhotoTextBytes = 8192;

struct PhotoEntry {
    std::optional<std::string> thumb;
    std::optional<std::string> raw;
    std::optional<std::string> userName;
    std::optional<std::string> html;
    std::optional<std::string> headUrl;
};

struct PhotoSearchReply {
    std::vector<PhotoEntry> photos;
    // Lines for standard output, in order.
    std::vector<std::string> printed;
    // The search has ended (`quering` becomes false); false leaves it running.
    bool finished = false;
};

PhotoSearchReply readPhotoSearchReply(long status, const std::string& body);

}  // namespace velorin::ui
