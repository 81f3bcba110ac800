// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MediaUrl.h"

#include <cctype>

namespace velorin::avfoundation {

namespace {

// Sorts a movie's address into a local file or a remote stream and pairs it with the FFmpeg
// protocols allowed for it. An absolute path is taken as it is, an http or https URL is passed on
// whole, and a file: URL is stripped of scheme and host, then percent-decoded into a path.
// Anything that fits none of these gives no source.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences of a URL path to bytes; nothing for a broken sequence or a
// NUL byte.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A sequence cut short by the end of the text, such as "%4", leaves a digit at -1 and is
        // refused below.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string lowerScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        // A character that no scheme may hold before the first colon means there is no scheme, so
        // the result is empty and the caller refuses the text.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return scheme;
}

MediaSource local(std::string path) {
    // "file:" in front keeps a path with a colon from naming a protocol.
    return MediaSource{"file:" + path, kLocalProtocols, false, path};
}

}  // namespace

std::optional<MediaSource> mediaSourceForUrl(std::string_view url) {
    if (url.empty()) return std::nullopt;
    // A plain path is not percent-decoded: "/a%20b" names a file with those very characters.
    if (url.front() == '/') return local(std::string(url));
    const std::string scheme = lowerScheme(url);
    if (scheme == "http" || scheme == "https") return MediaSource{std::string(url), kRemoteProtocols, true, {}};
    if (scheme != "file") return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Decoded after the host and the leading slash are checked, so an encoded slash cannot take
    // part in that split.
    auto path = percentDecode(rest);
    if (!path) return std::nullopt;
    return local(std::move(*path));
}

}  // namespace velorin::avfoundation
