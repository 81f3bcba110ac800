// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/ImageCache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>

#include "platform/http/Download.h"
#include "platform/log/Log.h"

namespace velorin::http {

// Maps an address to a file named by its hash and fetches that file on first use. The file's
// presence is the only index: load returns at once when it exists and does not refresh it, so
// remove is what makes the next load fetch again. The trust file and time-out are read at each
// fetch, so setting them affects later loads only.
ImageCache::ImageCache(std::string folder, std::size_t maxEntryBytes)
    : folder_(std::move(folder)), maxEntryBytes_(maxEntryBytes) {}

std::string ImageCache::keyFor(const std::string& url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    key.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x3a becomes "3a".
        key.push_back(hex[digest[i] >> 4]);
        key.push_back(hex[digest[i] & 15]);
    }
    return key;
}

std::string ImageCache::pathFor(const std::string& url) const { return folder_ + "/" + keyFor(url); }

bool ImageCache::contains(const std::string& url) const {
    std::error_code ec;
    // The error_code overload turns a failed lookup into false instead of an exception.
    return std::filesystem::is_regular_file(pathFor(url), ec);
}

void ImageCache::remove(const std::string& url) const { ::unlink(pathFor(url).c_str()); }

std::optional<std::string> ImageCache::load(const std::string& url) {
    const std::string path = pathFor(url);
    if (contains(url)) return path;
    DownloadRequest request;
    request.url = url;
    request.maxBytes = maxEntryBytes_;
    request.caFile = caFile_;
    request.connectTimeout = connectTimeout_;
    // A refused or empty answer never takes the entry's place.
    request.accept = [](long status, const std::string& fetched) -> std::string {
        if (status < 200 || status > 299) return "status " + std::to_string(status);
        std::error_code ec;
        // On failure file_size returns the largest value, not 0, so ec has to be tested as well.
        if (std::filesystem::file_size(fetched, ec) == 0 || ec) return "an empty answer";
        return {};
    };
    const DownloadResult result = download(request, path);
    if (!result.ok) {
        log::info("Remote picture not cached (" + result.error + ")");
        return std::nullopt;
    }
    return path;
}

}  // namespace velorin::http
