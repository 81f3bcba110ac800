// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/http/ImageCache.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>

#include "platform/http/Download.h"
#include "platform/log/Log.h"

namespace velorin::http {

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
        key.push_back(hex[digest[i] >> 4]);
        key.push_back(hex[digest[i] & 15]);
    }
    return key;
}

std::string ImageCache::pathFor(const std::string& url) const { return folder_ + "/" + keyFor(url); }

bool ImageCache::contains(const std::string& url) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFor(url), ec);
}

void ImageCache::remove(const std::string& url) const { ::unlink(pathFor(url).c_str()); }

std::optional<std::string> ImageCache::load(const std::string& url) {
    const std::string path = pathFor(url);
    if (contains(url)) return path;
    // Fetched beside the entry first, so a refused answer never takes its place.
    const std::string fetched = path + ".fetch-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid());
    DownloadRequest request;
    request.url = url;
    request.maxBytes = maxEntryBytes_;
    request.caFile = caFile_;
    request.connectTimeout = connectTimeout_;
    const DownloadResult result = download(request, fetched);
    if (!result.ok || result.status < 200 || result.status > 299 || result.bytes == 0) {
        ::unlink(fetched.c_str());
        log::info("Remote picture not cached (" + (result.ok ? "status " + std::to_string(result.status) : result.error) + ")");
        return std::nullopt;
    }
    if (::rename(fetched.c_str(), path.c_str()) != 0) {
        ::unlink(fetched.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace velorin::http
