// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC through libheif (HEVC decoder and encoder plug-ins found at run time).
#include <libheif/heif.h>

#include <cstring>

#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

namespace {
// Decodes HEIC data to a straight-alpha RGBA image and encodes BGRA pixels to HEIC bytes, both
// through libheif's C interface. Each direction is a chain of calls joined by &&, with failed
// logging an error and ending the chain. Handles start out null and are released at the end on
// success and failure alike, so each release tests its pointer first.
bool failed(const heif_error& e, const char* what) {
    if (e.code == heif_error_Ok) return false;
    log::error(std::string("HEIC: ") + what + ": " + (e.message ? e.message : ""));
    return true;
}

// libheif's write callback: userdata is the vector given to heif_context_write, and each block
// goes after the bytes already there.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}
}  // namespace

ImageRef decodeHeic(const uint8_t* data, std::size_t size) {
    heif_context* ctx = heif_context_alloc();
    if (!ctx) return nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    std::shared_ptr<Image> image;
    // The context refers to the caller's bytes instead of copying them, so data must stay in place
    // until heif_context_free below.
    if (!failed(heif_context_read_from_memory_without_copy(ctx, data, size, nullptr), "unreadable data") &&
        !failed(heif_context_get_primary_image_handle(ctx, &handle), "no primary image") &&
        acceptableSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
        !failed(heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr),
                "damaged data")) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(decoded, heif_channel_interleaved);
        const int h = heif_image_get_height(decoded, heif_channel_interleaved);
        // The decoded picture's own size is tested again, as it is what the copy uses. The stride
        // must hold w * 4 bytes or a row would be read past its end.
        if (plane && acceptableSize(w, h) && stride >= w * 4) {
            image = Image::create(w, h, ImageLayout::rgba, AlphaMode::straight);
            if (image) {
                // Copied row by row because the two strides may differ.
                for (int y = 0; y < h; ++y)
                    std::memcpy(image->pixels().row(y), plane + static_cast<std::size_t>(y) * stride,
                                static_cast<std::size_t>(w) * 4);
            }
        }
    }
    if (decoded) heif_image_release(decoded);
    if (handle) heif_image_handle_release(handle);
    heif_context_free(ctx);
    return image;
}

bool heicEncoderAvailable() { return heif_have_encoder_for_format(heif_compression_HEVC) != 0; }

std::vector<uint8_t> encodeHeic(const Buffer& bgra, int quality) {
    std::vector<uint8_t> out;
    // An empty vector is the failure result throughout.
    if (!bgra.valid(4) || quality < 1 || quality > 100) return out;
    if (!heicEncoderAvailable()) {
        log::error("HEIC: no HEVC encoder available");
        return out;
    }
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = ctx && !failed(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder), "encoder") &&
              !failed(heif_image_create(bgra.width, bgra.height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                        &image),
                      "image") &&
              !failed(heif_image_add_plane(image, heif_channel_interleaved, bgra.width, bgra.height, 8), "plane");
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < bgra.height; ++y) {
            const uint8_t* s = bgra.row(y);
            uint8_t* d = plane + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < bgra.width; ++x) {
                // Bytes 0 and 2 change places, from BGRA to RGBA: 10, 20, 30, 255 becomes 30, 20,
                // 10, 255.
                d[4 * x] = s[4 * x + 2];
                d[4 * x + 1] = s[4 * x + 1];
                d[4 * x + 2] = s[4 * x];
                d[4 * x + 3] = s[4 * x + 3];
            }
        }
        heif_encoder_set_lossy_quality(encoder, quality);
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = appendBytes;
        // Encoding adds the picture to the context; only the write after it produces file bytes.
        ok = !failed(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr), "cannot encode") &&
             !failed(heif_context_write(ctx, &writer, &out), "cannot write");
    }
    // Drops bytes a failed write may have left, so a partial file is never returned.
    if (!ok) out.clear();
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    if (ctx) heif_context_free(ctx);
    return out;
}

}  // namespace velorin::imaging::codecs
