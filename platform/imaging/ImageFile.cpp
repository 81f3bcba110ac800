// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/AtomicWrite.h"
#include "platform/files/RegularFile.h"
#include "platform/imaging/Codecs.h"
#include "platform/imaging/ImageHeader.h"
#include "platform/log/Log.h"

namespace velorin::imaging {

namespace codecs {
// Both sides are bounded before they are multiplied, so the product is at most 32768 x 32768 =
// 2^30 and cannot overflow. A side within its own limit can still fail on area: 16384 x 8192 is
// exactly kMaxImagePixels and passes, 16384 x 8193 is refused.
bool acceptableSize(long long width, long long height) {
    if (width < 1 || height < 1 || width > 32768 || height > 32768 ||
        static_cast<unsigned long long>(width * height) > kMaxImagePixels) {
        log::error("image: refusing a picture of " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    return true;
}
}  // namespace codecs

// Zero for both minimum sides turns shrinking off, so a JPEG is decoded at its full size.
ImageRef decodeImage(const uint8_t* data, std::size_t size) { return decodeImage(data, size, 0, 0); }

// Dispatches on the signature, so a misleading file name has no effect. Only the JPEG decoder is
// given the minimum size; the others return the whole picture whatever was asked for.
ImageRef decodeImage(const uint8_t* data, std::size_t size, int minWidth, int minHeight) {
    if (!data || size < 8) {
        log::error("image: no data");
        return nullptr;
    }
    switch (imageFormatOf(data, size)) {
    case ImageFormat::png: return codecs::decodePng(data, size);
    case ImageFormat::jpeg: return codecs::decodeJpeg(data, size, minWidth, minHeight);
    case ImageFormat::webp: return codecs::decodeWebp(data, size);
    case ImageFormat::gif: return codecs::decodeGif(data, size);
    case ImageFormat::bmp: return codecs::decodeBmp(data, size);
    case ImageFormat::heic: return codecs::decodeHeic(data, size);
    case ImageFormat::unknown: break;
    }
    log::error("image: unknown file format");
    return nullptr;
}

ImageRef readImageFile(const std::string& path) { return readImageFile(path, 0, 0); }

// The size from the opened file picks the outcome before any memory is taken, so an oversized file
// costs no allocation. `error` is written on success too, as none, so a caller need not set it
// first.
std::vector<uint8_t> readImageBytes(const std::string& path, ImageFileError* error) {
    ImageFileError why = ImageFileError::none;
    std::vector<uint8_t> bytes;
    struct stat st {};
    const int fd = files::openRegularFile(path, &st);
    if (fd < 0) {
        why = ImageFileError::unreadable;
    } else if (st.st_size == 0) {
        why = ImageFileError::empty;
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxImageFileBytes) {
        why = ImageFileError::tooLarge;
    } else {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            // One read may return fewer bytes than asked for, so each continues at `got`. An
            // interrupted call is repeated; end of file ends the loop, which happens early if the
            // file has shrunk since its size was taken.
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Drops the zero-filled tail after a short read, so a decoder never takes padding for file
        // content.
        bytes.resize(got);
        if (bytes.empty()) why = ImageFileError::unreadable;
    }
    if (fd >= 0) ::close(fd);
    // A failed open is left out here: it reports only through `error`.
    if (why != ImageFileError::none && fd >= 0)
        log::error("image: not a readable file of acceptable size: " + path);
    if (error) *error = why;
    return bytes;
}

ImageRef readImageFile(const std::string& path, int minWidth, int minHeight) {
    const auto bytes = readImageBytes(path);
    if (bytes.empty()) return nullptr;
    return decodeImage(bytes.data(), bytes.size(), minWidth, minHeight);
}

// `quality` is not used for PNG. The empty result after the switch covers a value outside the
// enumerators.
std::vector<uint8_t> encodeImage(const Buffer& bgra, ImageFileFormat format, int quality) {
    switch (format) {
    case ImageFileFormat::png: return codecs::encodePng(bgra);
    case ImageFileFormat::jpeg: return codecs::encodeJpeg(bgra, quality);
    case ImageFileFormat::heic: return codecs::encodeHeic(bgra, quality);
    }
    return {};
}

bool heicEncoderAvailable() { return codecs::heicEncoderAvailable(); }

// An empty `bytes` returns before `path` is touched, so an existing file survives a failed
// encoding; `cause` is not set then.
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
