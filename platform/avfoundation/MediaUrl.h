// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a movie comes from, and which FFmpeg protocols may serve it.
//
// A local movie (an absolute path or a file: URL) may only be read through
// FFmpeg's "file" protocol; a remote one (http or https) only through the
// network protocols a stream over HTTP needs. Neither can then reach the other
// kind: a playlist served over HTTP cannot point FFmpeg at a local file or a
// pipe, and a local playlist cannot make the player fetch from the network.

#include <optional>
#include <string>
#include <string_view>

namespace velorin::avfoundation {

struct MediaSource {
    std::string location;           // what FFmpeg opens
    std::string protocolWhitelist;  // FFmpeg's "protocol_whitelist" option
    bool remote = false;
    std::string path;               // a local movie's file
};

inline constexpr const char* kLocalProtocols = "file";
inline constexpr const char* kRemoteProtocols = "http,https,tcp,tls,crypto";

// Nothing for an empty text, a relative path, a file: URL of another host or
// any other scheme.
std::optional<MediaSource> mediaSourceForUrl(std::string_view url);

}  // namespace velorin::avfoundation
