// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ImageHeader.h"

#include <libheif/heif.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>

#include "platform/files/ByteOrder.h"

namespace velorin::imaging {

namespace {

// The length test comes first, so short data gives false instead of a read past its end. The
// length comes from strlen, so `magic` must not contain a zero byte.
bool startsWith(const uint8_t* data, std::size_t size, std::size_t at, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

// Four bytes of box size precede "ftyp", and the major brand follows at offset 8, so at least 12
// bytes are needed. Only the major brand is compared, not the compatible brands after it. An
// "avif" file is reported as heic too and goes to the same decoder.
bool isHeif(const uint8_t* data, std::size_t size) {
    if (!startsWith(data, size, 4, "ftyp")) return false;
    static const char* const brands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"};
    for (const char* brand : brands) {
        if (startsWith(data, size, 8, brand)) return true;
    }
    return false;
}

// The first chunk of a PNG is IHDR: width and height, 4 bytes each.
bool pngSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    // The 8-byte signature and the 4-byte chunk length put the chunk type at offset 12, width at
    // 16 and height at 20, so the two sizes end at byte 24.
    if (size < 24 || !startsWith(data, size, 12, "IHDR")) return false;
    width = bytes::be32(data + 16);
    height = bytes::be32(data + 20);
    return true;
}

// The sizes are assigned even when the header cannot be read, so they count only if the result is
// true. The handle is destroyed on both outcomes.
bool jpegSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    const bool read =
        tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsampling, &colourspace) == 0;
    tjDestroy(tj);
    width = w;
    height = h;
    return read;
}

bool webpSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    int w = 0, h = 0;
    if (!WebPGetInfo(data, size, &w, &h)) return false;
    width = w;
    height = h;
    return true;
}

// The logical screen of a GIF.
bool gifSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    // Six signature bytes and two 16-bit sizes make 10.
    if (size < 10) return false;
    width = bytes::le16(data + 6);
    height = bytes::le16(data + 8);
    return true;
}

// A bottom-up bitmap has a negative height.
bool bmpSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    if (size < 26) return false;
    width = static_cast<int32_t>(bytes::le32(data + 18));
    const auto raw = static_cast<int32_t>(bytes::le32(data + 22));
    // Widened before the sign is changed, because the lowest 32-bit value, -2147483648, has no
    // positive counterpart in 32 bits.
    height = raw < 0 ? -static_cast<long long>(raw) : raw;
    return true;
}

// The primary image's size from the boxes; nothing is decoded.
bool heicSize(const uint8_t* data, std::size_t size, long long& width, long long& height) {
    heif_context* ctx = heif_context_alloc();
    if (!ctx) return false;
    heif_image_handle* handle = nullptr;
    // The context refers to the caller's bytes instead of copying them, so `data` must stay valid
    // until the context is freed below. The handle is asked for only if the boxes could be read.
    bool read = heif_context_read_from_memory_without_copy(ctx, data, size, nullptr).code == heif_error_Ok &&
                heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok;
    if (read) {
        width = heif_image_handle_get_width(handle);
        height = heif_image_handle_get_height(handle);
    }
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return read;
}

}  // namespace

// Null data is turned away here, and since it yields unknown, readImageHeader then calls none of
// the size readers.
ImageFormat imageFormatOf(const uint8_t* data, std::size_t size) {
    if (!data) return ImageFormat::unknown;
    if (startsWith(data, size, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (startsWith(data, size, 0, "\xff\xd8\xff")) return ImageFormat::jpeg;
    if (startsWith(data, size, 0, "RIFF") && startsWith(data, size, 8, "WEBP")) return ImageFormat::webp;
    if (startsWith(data, size, 0, "GIF87a") || startsWith(data, size, 0, "GIF89a")) return ImageFormat::gif;
    if (startsWith(data, size, 0, "BM")) return ImageFormat::bmp;
    if (isHeif(data, size)) return ImageFormat::heic;
    return ImageFormat::unknown;
}

// The format is kept even if the size cannot be read, so a truncated PNG still reports png with 0
// x 0.
ImageHeader readImageHeader(const uint8_t* data, std::size_t size) {
    ImageHeader header;
    header.format = imageFormatOf(data, size);
    long long width = 0, height = 0;
    bool read = false;
    switch (header.format) {
    case ImageFormat::png: read = pngSize(data, size, width, height); break;
    case ImageFormat::jpeg: read = jpegSize(data, size, width, height); break;
    case ImageFormat::webp: read = webpSize(data, size, width, height); break;
    case ImageFormat::gif: read = gifSize(data, size, width, height); break;
    case ImageFormat::bmp: read = bmpSize(data, size, width, height); break;
    case ImageFormat::heic: read = heicSize(data, size, width, height); break;
    case ImageFormat::unknown: break;
    }
    // Both sides are stored or neither, so a negative BMP width or a zero side leaves 0 x 0. The
    // values are long long because a PNG field can hold up to 4294967295, beyond an int.
    if (read && width > 0 && height > 0) {
        header.width = width;
        header.height = height;
    }
    return header;
}

}  // namespace velorin::imaging
