// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disk cache of remote pictures (thumbnails, portraits), one file per
// address in a folder the caller owns.
//
// Entries are named by the SHA-256 of the address in hexadecimal, so no text
// from outside ever becomes part of a path. Only complete answers with a 2xx
// status and a body are stored; each entry is written to a temporary file and
// renamed into place, so a reader sees a whole entry or none. The cache does
// not decode: a caller whose bytes turn out to be no picture removes them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace velorin::http {

class ImageCache {
public:
    explicit ImageCache(std::string folder, std::size_t maxEntryBytes = 32u << 20);

    // The entry name of an address: 64 lower-case hexadecimal digits.
    static std::string keyFor(const std::string& url);
    // Where the entry of an address lives (it may not exist).
    std::string pathFor(const std::string& url) const;

    // The path of the stored bytes of the address, fetched first when they are
    // not stored yet; nothing when the address cannot be fetched, answers
    // with a status outside 2xx or an empty body, or is larger than the bound.
    std::optional<std::string> load(const std::string& url);
    // Whether the address is stored, without fetching.
    bool contains(const std::string& url) const;
    // Forgets the address.
    void remove(const std::string& url) const;

    // For tests: the trust file and time-out of the fetches.
    void setCaFile(std::string caFile) { caFile_ = std::move(caFile); }
    void setConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }

private:
    std::string folder_;
    std::size_t maxEntryBytes_;
    std::string caFile_;
    std::chrono::milliseconds connectTimeout_{10000};
};

}  // namespace velorin::http
