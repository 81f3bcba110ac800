// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/AtomicWrite.h"
#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging {

namespace codecs {
bool acceptableSize(long long width, long long height) {
    if (width < 1 || height < 1 || width > 32768 || height > 32768 ||
        static_cast<unsigned long long>(width * height) > kMaxImagePixels) {
        log::error("image: refusing a picture of " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    return true;
}
}  // namespace codecs

namespace {
bool startsWith(const uint8_t* data, std::size_t size, std::size_t at, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

bool isHeif(const uint8_t* data, std::size_t size) {
    if (!startsWith(data, size, 4, "ftyp")) return false;
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"};
    for (const char* brand : brands) {
        if (startsWith(data, size, 8, brand)) return true;
    }
    return false;
}
}  // namespace

ImageRef decodeImage(const uint8_t* data, std::size_t size) { return decodeImage(data, size, 0, 0); }

ImageRef decodeImage(const uint8_t* data, std::size_t size, int minWidth, int minHeight) {
    if (!data || size < 8) {
        log::error("image: no data");
        return nullptr;
    }
    if (startsWith(data, size, 0, "\x89PNG\r\n\x1a\n")) return codecs::decodePng(data, size);
    if (startsWith(data, size, 0, "\xff\xd8\xff")) return codecs::decodeJpeg(data, size, minWidth, minHeight);
    if (startsWith(data, size, 0, "RIFF") && startsWith(data, size, 8, "WEBP")) return codecs::decodeWebp(data, size);
    if (startsWith(data, size, 0, "GIF87a") || startsWith(data, size, 0, "GIF89a")) return codecs::decodeGif(data, size);
    if (startsWith(data, size, 0, "BM")) return codecs::decodeBmp(data, size);
    if (isHeif(data, size)) return codecs::decodeHeic(data, size);
    log::error("image: unknown file format");
    return nullptr;
}

ImageRef readImageFile(const std::string& path) { return readImageFile(path, 0, 0); }

ImageRef readImageFile(const std::string& path, int minWidth, int minHeight) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::vector<uint8_t> bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::size_t>(st.st_size) <= kMaxImageFileBytes) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    } else {
        log::error("image: not a readable file of acceptable size: " + path);
    }
    ::close(fd);
    if (bytes.empty()) return nullptr;
    return decodeImage(bytes.data(), bytes.size(), minWidth, minHeight);
}

std::vector<uint8_t> encodeImage(const Buffer& bgra, ImageFileFormat format, int quality) {
    switch (format) {
    case ImageFileFormat::png: return codecs::encodePng(bgra);
    case ImageFileFormat::jpeg: return codecs::encodeJpeg(bgra, quality);
    case ImageFileFormat::heic: return codecs::encodeHeic(bgra, quality);
    }
    return {};
}

bool heicEncoderAvailable() { return codecs::heicEncoderAvailable(); }

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* cause) {
    // No bytes is an encoding that failed, not an empty picture.
    if (bytes.empty()) {
        log::error("image: nothing to write to " + path);
        return false;
    }
    std::string error;
    if (files::writeFileAtomically(path, bytes, 0644, &error, cause)) return true;
    log::error("image: cannot write " + path + ": " + error);
    return false;
}

}  // namespace velorin::imaging
